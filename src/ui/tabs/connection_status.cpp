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

FailureNotice refusal_notice(Refusal refusal) {
    // No default: a refusal without a notice of its own does not compile.
    switch (refusal) {
        case Refusal::quota_exceeded: return FailureNotice::quota_dialog;
        case Refusal::device_blocked: return FailureNotice::device_blocked_dialog;
        case Refusal::update_required: return FailureNotice::update_required;
        case Refusal::no_subscription: return FailureNotice::no_subscription;
        case Refusal::session_conflict: return FailureNotice::session_conflict;
        case Refusal::no_slots:
        case Refusal::not_authenticated:
        case Refusal::other: return FailureNotice::failed_dialog;
    }
    return FailureNotice::failed_dialog;
}

FailureNotice failure_notice(const Failure& failure) {
    switch (failure.reason) {
        case FailureReason::refused: return refusal_notice(failure.refusal);
        case FailureReason::socks5_unreachable: return FailureNotice::split_unavailable;
        case FailureReason::server_not_found:
        case FailureReason::config_unreadable:
        case FailureReason::tunnel_failed:
        case FailureReason::unexpected: return FailureNotice::failed_dialog;
    }
    return FailureNotice::failed_dialog;
}

std::string required_version(const Failure& failure) {
    const bool update = failure.reason == FailureReason::refused && failure.refusal == Refusal::update_required;
    return update ? trim(failure.detail) : std::string{};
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
