#include "sandbox/backend/exits.h"

#include <map>

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn::sandbox {

ExitPlace exit_place(const std::string& country_code) {
    static const std::map<std::string, ExitPlace, std::less<>> places{
        {"AR", {"AR", "Argentina", "Buenos Aires", -34.61315, -58.37723}},
        {"AU", {"AU", "Australia", "Canberra", -35.28346, 149.12807}},
        {"BR", {"BR", "Brazil", "Brasília", -15.77972, -47.92972}},
        {"CA", {"CA", "Canada", "Ottawa", 45.41117, -75.69812}},
        {"CH", {"CH", "Switzerland", "Bern", 46.94809, 7.44744}},
        {"DE", {"DE", "Germany", "Berlin", 52.52437, 13.41053}},
        {"ES", {"ES", "Spain", "Madrid", 40.4165, -3.70256}},
        {"FR", {"FR", "France", "Paris", 48.85341, 2.3488}},
        {"GB", {"GB", "United Kingdom", "London", 51.50853, -0.12574}},
        {"IT", {"IT", "Italy", "Rome", 41.89193, 12.51133}},
        {"JP", {"JP", "Japan", "Tokyo", 35.6895, 139.69171}},
        {"MX", {"MX", "Mexico", "Mexico City", 19.42847, -99.12766}},
        {"NL", {"NL", "Netherlands", "Amsterdam", 52.37403, 4.88969}},
        {"PT", {"PT", "Portugal", "Lisbon", 38.71667, -9.13333}},
        {"SE", {"SE", "Sweden", "Stockholm", 59.32938, 18.06871}},
        {"SG", {"SG", "Singapore", "Singapore", 1.28967, 103.85007}},
        {"US", {"US", "United States", "Washington", 38.89511, -77.03637}},
    };
    const std::string code = to_upper(country_code);
    const auto found = places.find(code);
    return found == places.end() ? ExitPlace{code, code, "", 0, 0} : found->second;
}

ExitPlace home_place() {
    return {"BR", "Brazil", "São Paulo", -23.5475, -46.63611};
}

ServerExit server_exit(int server, const std::string& country_code) {
    return {fmt::format("198.51.100.{}", 10 + server), fmt::format("2001:db8:5::{}", 10 + server),
            exit_place(country_code)};
}

ServerExit private_ip_exit(std::int64_t id, const std::string& country_code) {
    return {fmt::format("198.51.100.{}", 200 + id % 50), fmt::format("2001:db8:6::{}", id), exit_place(country_code)};
}

}  // namespace zephyn::sandbox
