#include "ui/tabs/country_choices.h"

#include <QString>

#include "support/text.h"
#include "ui/shell/countries.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_active_ip(const PrivateIpRecord& record) {
    return record.kind == "ip" && record.status == "active";
}

bool is_residential(const PrivateIpRecord& record) {
    return record.ip_type == "residential";
}

std::string display_name(const std::string& code) {
    const auto info = main_window::country_info(code);
    return info ? std::string{info->display_name} : code;
}

}  // namespace

std::string folded(std::string_view text) {
    const QString decomposed = kit::qt(text).normalized(QString::NormalizationForm_KD).toCaseFolded();
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) result.append(c);
    }
    return result.toStdString();
}

bool matches_search(std::string_view name, std::string_view query) {
    const std::string wanted = folded(trim(query));
    return wanted.empty() || folded(name).find(wanted) != std::string::npos;
}

std::string load_colour_name(double load) {
    if (load >= 0.9) return "#EF4444";
    if (load >= 0.7) return "#FB923C";
    return "#22D3EE";
}

std::optional<std::string> flag_code(std::string_view text) {
    if (text.size() != 2 || !ascii_letter(text[0]) || !ascii_letter(text[1])) return std::nullopt;
    return to_lower(text);
}

std::optional<std::string> snapshot_country_code(const ControllerSnapshot& snapshot) {
    if (snapshot.country && snapshot.country->size() == 2) return to_upper(*snapshot.country);
    return std::nullopt;
}

std::string country_text_to_code(std::string_view text, const std::vector<CountryChoice>& listed) {
    std::string entry = trim(text);
    if (char_count(entry) <= 3) return to_upper(entry);
    const std::string wanted = folded(entry);
    for (const CountryChoice& choice : listed) {
        if (folded(choice.name) == wanted) return choice.code;
    }
    for (const main_window::CountryInfo& info : main_window::COUNTRY_INFO) {
        if (folded(info.display_name) == wanted) return std::string{info.code};
    }
    if (const auto code = main_window::alias_code(wanted)) return std::string{*code};
    return entry;
}

bool connection_type_unlocked(ConnectionType kind, const std::optional<SubscriptionInfo>& plan,
                              const std::vector<PrivateIpRecord>& private_ips) {
    switch (kind) {
        case ConnectionType::general: return true;
        case ConnectionType::private_ip:
            return (plan && plan->has_private_ip_addon.value_or(false)) ||
                   std::ranges::any_of(private_ips,
                                       [](const auto& ip) { return is_active_ip(ip) && !is_residential(ip); });
        case ConnectionType::residential:
            return (plan && plan->has_residential_pool_addon.value_or(false)) ||
                   std::ranges::any_of(private_ips,
                                       [](const auto& ip) { return is_active_ip(ip) && is_residential(ip); });
    }
    return false;
}

std::vector<AddressChoice> private_choices(const std::vector<PrivateIpRecord>& private_ips) {
    std::vector<AddressChoice> choices;
    for (const PrivateIpRecord& record : private_ips) {
        if (!is_active_ip(record) || is_residential(record)) continue;
        AddressChoice choice;
        choice.key = "private:" + std::to_string(choices.size());
        choice.code = to_upper(record.country.value_or("").empty() ? "??" : *record.country);
        choice.name = display_name(choice.code);
        choice.address = record.endpoint_ip.value_or("");
        choice.text = choice.address.empty() ? choice.name : choice.name + " · " + choice.address;
        choice.record = record;
        choices.push_back(std::move(choice));
    }
    return choices;
}

std::vector<AddressChoice> residential_choices() {
    std::vector<AddressChoice> choices;
    for (const auto& [code, address] : main_window::RESIDENTIAL_VIRTUAL_IPS) {
        AddressChoice choice;
        choice.key = "residential:" + std::string{code};
        choice.code = std::string{code};
        choice.name = display_name(choice.code);
        choice.address = std::string{address};
        choice.text = choice.name + " · " + choice.address;
        choices.push_back(std::move(choice));
    }
    return choices;
}

}  // namespace zephyn
