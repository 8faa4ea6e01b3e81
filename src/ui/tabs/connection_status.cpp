#include "ui/tabs/connection_status.h"

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn {

StatusLine status_line(ConnectionState state, bool reconnecting) {
    switch (state) {
        case ConnectionState::DISCONNECTED: return {ButtonLook::idle, "CONN_TAP_TO_OPEN", false, false, true};
        case ConnectionState::CONNECTING: return {ButtonLook::opening, "CONN_OPENING", false, true, false};
        case ConnectionState::CONNECTED: return {ButtonLook::connected, "", false, true, false};
        case ConnectionState::DEGRADED:
            if (reconnecting) return {ButtonLook::reconnecting, "CONN_RECONNECTING", true, true, false};
            return {ButtonLook::degraded, "CONN_DEGRADED", true, true, false};
        case ConnectionState::DISCONNECTING: return {ButtonLook::closing, "CONN_CLOSING", false, false, false};
        case ConnectionState::SWITCHING: return {ButtonLook::switching, "CONN_SWITCHING", false, true, false};
    }
    return {};
}

FailureNotice failure_notice(std::string_view reason) {
    if (reason.starts_with("quota_exceeded")) return FailureNotice::quota_dialog;
    if (reason.starts_with("device_blocked")) return FailureNotice::device_blocked_dialog;
    if (reason.starts_with("update_required")) return FailureNotice::update_required;
    if (reason.starts_with("no_active_subscription")) return FailureNotice::no_subscription;
    if (reason.starts_with("session_conflict")) return FailureNotice::session_conflict;
    if (contains(reason, "SOCKS5 endpoint")) return FailureNotice::split_unavailable;
    return FailureNotice::failed_dialog;
}

std::string required_version(std::string_view reason) {
    const auto at = reason.find("min=");
    if (at == std::string_view::npos) return {};
    return trim(reason.substr(at + 4));
}

std::string format_rate(double bytes_per_second) {
    const double rate = std::max(0.0, bytes_per_second);
    if (rate < 1024) return fmt::format("{:.0f} B/s", rate);
    if (rate < 1024.0 * 1024) return fmt::format("{:.1f} KB/s", rate / 1024);
    if (rate < 1024.0 * 1024 * 1024) return fmt::format("{:.1f} MB/s", rate / (1024.0 * 1024));
    return fmt::format("{:.2f} GB/s", rate / (1024.0 * 1024 * 1024));
}

std::string format_uptime(std::int64_t seconds) {
    const std::int64_t s = std::max<std::int64_t>(0, seconds);
    if (s < 3600) return fmt::format("{:02}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
}

}  // namespace zephyn
