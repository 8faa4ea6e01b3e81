// What the Connection tab's country list decides, without widgets: the order and search of the pool's countries,
// which connection types are unlocked, the private-IP and residential entries, and which country texts are safe to
// name a flag image by. Any thread: plain values in, plain values out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend/records.h"
#include "core/connection/controller_types.h"

namespace zephyn {

/// The connection types of the country list.
enum class ConnectionType { general, residential, private_ip };

/// One country of the shared pool, as the list shows it.
struct CountryChoice {
    /// ISO 3166-1 alpha-2, upper case.
    std::string code;
    /// In the active language.
    std::string name;
    std::int64_t free = 0;
    std::int64_t total = 0;
    /// max(0, total - free) / total; 0 for no slots.
    double load = 0.0;
};

/// The backend's rows as choices named by `name_of`: those with a free slot first, then by name (ignoring case and
/// accents). A row without a two-letter code is dropped; a missing count is 0.
template <typename NameOf>
std::vector<CountryChoice> country_choices(const std::vector<CountryAvailability>& rows, NameOf name_of);

/// Lower case without accents, for comparing and searching names.
std::string folded(std::string_view text);
/// Whether `query` is part of the name, ignoring case and accents; an empty query matches every name.
bool matches_search(std::string_view name, std::string_view query);

/// "#EF4444" from 0.9, "#FB923C" from 0.7, else the accent, as a colour name.
std::string load_colour_name(double load);

/// The code lower-cased, when `text` is exactly two ASCII letters: only such a text may name a flag's file.
std::optional<std::string> flag_code(std::string_view text);

/// The live connection's country, upper case, from a snapshot; nothing when the snapshot names none.
std::optional<std::string> snapshot_country_code(const ControllerSnapshot& snapshot);

/// A typed country as a request sends it: a code of up to three characters upper-cased, a known name (the list's,
/// the built-in table's or an alias, ignoring case and accents) as its code, anything else trimmed as typed.
std::string country_text_to_code(std::string_view text, const std::vector<CountryChoice>& listed);

/// Whether the user may choose this connection type: general always; private with an active private IP that is not
/// residential or the private-IP add-on; residential with an active residential IP or the residential add-on.
bool connection_type_unlocked(ConnectionType kind, const std::optional<SubscriptionInfo>& plan,
                              const std::vector<PrivateIpRecord>& private_ips);

/// One entry of the private or residential list.
struct AddressChoice {
    /// The entry's own key: two entries with the same text still stand for their own record.
    std::string key;
    /// The country's name, " · " and the address; the name alone without an address.
    std::string text;
    /// Upper case, "??" when the record has none.
    std::string code;
    std::string name;
    std::string address;
    /// The record of a private IP; nothing for a residential entry.
    std::optional<PrivateIpRecord> record;
};

/// The user's active private IPs that are not residential, in the backend's order.
std::vector<AddressChoice> private_choices(const std::vector<PrivateIpRecord>& private_ips);
/// The residential pool's placeholder entries; picking one connects nothing.
std::vector<AddressChoice> residential_choices();

// ---------------------------------------------------------------------------------------------------------------

template <typename NameOf>
std::vector<CountryChoice> country_choices(const std::vector<CountryAvailability>& rows, NameOf name_of) {
    std::vector<CountryChoice> choices;
    for (const CountryAvailability& row : rows) {
        if (!row.country || !flag_code(*row.country)) continue;
        CountryChoice choice;
        choice.code = *flag_code(*row.country);
        for (char& c : choice.code) c = static_cast<char>(c - 'a' + 'A');
        choice.name = name_of(choice.code);
        choice.free = row.free.value_or(0);
        choice.total = row.total.value_or(0);
        choice.load = choice.total > 0 ? static_cast<double>(std::max<std::int64_t>(0, choice.total - choice.free)) /
                                             static_cast<double>(choice.total)
                                       : 0.0;
        choices.push_back(std::move(choice));
    }
    std::stable_sort(choices.begin(), choices.end(), [](const CountryChoice& a, const CountryChoice& b) {
        const bool a_free = a.free > 0;
        const bool b_free = b.free > 0;
        if (a_free != b_free) return a_free;
        return folded(a.name) < folded(b.name);
    });
    return choices;
}

}  // namespace zephyn
