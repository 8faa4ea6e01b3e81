// The main window's fixed values: intervals and the web site's paths. Plain data, the same for every window; any
// thread reads them. The country tables are in countries.h, the kit's sizes with its widgets.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zephyn::main_window {

using namespace std::chrono_literals;

/// The least time between two usage reports while connected.
inline constexpr std::chrono::seconds REPORT_INTERVAL = 30s;

/// The text of the request-another-country option, in the active language.
std::string request_country_sentinel();
/// The key of that option in the residential coverage list.
inline constexpr std::string_view REQUEST_COUNTRY_SENTINEL_CODE = "__request__";

// Paths on the product's web site.
inline constexpr std::string_view SITE_DOWNLOAD = "/download";
inline constexpr std::string_view SITE_PRICING = "/pricing";
inline constexpr std::string_view SITE_CHECKOUT_PRIVATE = "/checkout?type=private";
inline constexpr std::string_view SITE_CHECKOUT_RESIDENTIAL = "/checkout?type=residential";
inline constexpr std::string_view SITE_PLANS = "/plans";
inline constexpr std::string_view SITE_ACCOUNT = "/account";
inline constexpr std::string_view SITE_TERMS = "/legal/terms";
inline constexpr std::string_view SITE_PRIVACY = "/legal/privacy";
/// The site's base address followed by `path`.
std::string site_link(std::string_view path);

}  // namespace zephyn::main_window
