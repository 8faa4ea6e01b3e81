// What the Connection tab shows for the controller's state and what it says about a failed connect, without widgets;
// and the figures beside the button. Any thread: plain values in, plain values out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/connection/controller_types.h"

namespace zephyn {

/// The connect button's looks, in the order of kit::ConnectButton::Look.
enum class ButtonLook { idle, opening, connected, degraded, closing, switching, reconnecting };

struct StatusLine {
    ButtonLook look = ButtonLook::idle;
    /// The status line's text key; empty while connected, when the line is empty.
    std::string key;
    /// The key's text fills `{country}`.
    bool names_country = false;
    /// Whether a tap disconnects (or cancels) rather than connects.
    bool tap_disconnects = false;
    /// The mode toggle may change only while disconnected.
    bool mode_changeable = false;
};

StatusLine status_line(ConnectionState state, bool reconnecting);

/// What a failed connect leads to.
enum class FailureNotice {
    quota_dialog,           // the free-quota dialog, and a refresh of the plan
    device_blocked_dialog,  // the device-blocked dialog
    update_required,        // the update-required dialog, with the least version
    no_subscription,        // CONN_NO_SUB
    session_conflict,       // CONN_SESSION_CONFLICT
    split_unavailable,      // SPLIT_UNAVAILABLE
    failed_dialog,          // the connect-failed dialog, with close, try again and another country
};

FailureNotice failure_notice(const Failure& failure);
/// What the backend's refusal leads to.
FailureNotice refusal_notice(Refusal refusal);
/// The least version that an "update_required" refusal names, trimmed; empty without one.
std::string required_version(const Failure& failure);

/// A rate as "0 B/s", "512 B/s", "12.3 KB/s", "1.5 MB/s", "1.25 GB/s" (units of 1024).
std::string format_rate(double bytes_per_second);
/// "00:42", "59:59", "1:00:00", "25:13:07".
std::string format_uptime(std::int64_t seconds);

}  // namespace zephyn
