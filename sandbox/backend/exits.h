// Where each of the backend's servers meets the internet: the address a site sees for traffic that leaves through it,
// and where that address lies. A server's place is its country's, from the one table of places below. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace zephyn::sandbox {

struct ExitPlace {
    /// Upper case, as "DE".
    std::string country_code;
    std::string country;
    std::string city;
    double latitude = 0;
    double longitude = 0;
};

struct ServerExit {
    std::string ipv4;
    std::string ipv6;
    ExitPlace place;
};

/// The capital of the country with this code, whatever its case; a country missing from the table lies at 0, 0 and
/// bears its code for a name.
ExitPlace exit_place(const std::string& country_code);

/// Where the machine itself is: São Paulo.
ExitPlace home_place();

/// The exit of the pool's server `server` (1, 2, …): 198.51.100.<10 + server> and 2001:db8:5::<10 + server>.
ServerExit server_exit(int server, const std::string& country_code);
/// The exit of a dedicated address: 198.51.100.<200 + id % 50> and 2001:db8:6::<id>.
ServerExit private_ip_exit(std::int64_t id, const std::string& country_code);

}  // namespace zephyn::sandbox
