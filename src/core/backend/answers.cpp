#include "core/backend/answers.h"

namespace zephyn {
namespace {

constexpr std::int64_t MOST_MEBIBYTES = std::int64_t{1} << 30;
constexpr std::int64_t MOST_BYTES = MOST_MEBIBYTES << 20;

std::optional<std::int64_t> within(const Json& value, std::int64_t most) {
    const std::optional<std::int64_t> number = whole_number(value);
    if (!number || *number < 0 || *number > most) return std::nullopt;
    return number;
}

}  // namespace

std::optional<std::int64_t> byte_count(const Json& value) {
    return within(value, MOST_BYTES);
}

std::optional<std::int64_t> mebibyte_count(const Json& value) {
    return within(value, MOST_MEBIBYTES);
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
    return text_of(member(object, key));
}

std::optional<bool> flag_member(const Json& object, std::string_view key) {
    const Json& value = member(object, key);
    if (value.is_boolean() || value.is_number()) return truth(value);
    return std::nullopt;
}

std::vector<CountryAvailability> country_rows(const Json& countries) {
    std::vector<CountryAvailability> rows;
    if (!countries.is_array()) return rows;
    for (const Json& row : countries) {
        if (!row.is_object()) continue;
        rows.push_back({.country = text_member(row, "country"),
                        .free = whole_number(member(row, "free")),
                        .total = whole_number(member(row, "total"))});
    }
    return rows;
}

std::vector<PrivateIpRecord> private_ip_rows(const Json& private_ips) {
    std::vector<PrivateIpRecord> rows;
    if (!private_ips.is_array()) return rows;
    for (const Json& row : private_ips) {
        if (!row.is_object()) continue;
        rows.push_back({.id = whole_number(member(row, "id")),
                        .kind = text_member(row, "kind"),
                        .status = text_member(row, "status"),
                        .country = text_member(row, "country"),
                        .ip_type = text_member(row, "ip_type"),
                        .sku = text_member(row, "sku"),
                        .endpoint_ip = text_member(row, "endpoint_ip"),
                        .current_period_end = text_member(row, "current_period_end"),
                        .has_conf = flag_member(row, "has_conf")});
    }
    return rows;
}

SubscriptionInfo subscription_of(const Json& object) {
    std::vector<std::string> unreadable;
    const auto count = [&](const char* key, auto read) {
        const Json& value = member(object, key);
        const std::optional<std::int64_t> number = read(value);
        if (!value.is_null() && !number) unreadable.emplace_back(key);
        return number;
    };
    // A status that is present but no text is not one of ours: it keeps its JSON form, so it never reads as missing,
    // which would mean "active".
    const Json& status = member(object, "subscription_status");
    return {.plan_code = text_member(object, "plan_code"),
            .plan_name = text_member(object, "plan_name"),
            .traffic_limit_mb = count("traffic_limit_mb", mebibyte_count),
            .bytes_used = count("bytes_used", byte_count),
            .period_end = text_member(object, "period_end"),
            .subscription_status = status.is_null() ? std::nullopt : std::optional{as_text(status)},
            .total_bytes_used = count("total_bytes_used", byte_count),
            .sub_period_end = text_member(object, "sub_period_end"),
            .window_end = text_member(object, "window_end"),
            .auto_renew = flag_member(object, "auto_renew"),
            .has_private_ip_addon = flag_member(object, "has_private_ip_addon"),
            .has_residential_pool_addon = flag_member(object, "has_residential_pool_addon"),
            .unreadable = std::move(unreadable)};
}

}  // namespace zephyn
