// What the plan views show of a plan record, worked out once and without widgets: the quota card of the Settings tab
// and the Subscription tab both draw from PlanFigures. The texts are in the active language at the moment the
// figures are made. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backend/records.h"
#include "support/clock.h"

namespace zephyn {

/// How a bar is coloured: cyan, orange or red.
enum class BarLevel { normal, warning, critical };

/// The bar's level for a share of the limit before it is clamped: red from 0.95, orange from 0.7.
BarLevel bar_level(double share);

/// The traffic of a plan that has a limit.
struct Traffic {
    std::int64_t used_bytes = 0;
    std::int64_t limit_bytes = 0;
    /// Used over the limit, unclamped; 0 for a limit of 0.
    double share = 0.0;
    /// What the bar shows: the share within 0..1.
    double bar = 0.0;
    BarLevel level = BarLevel::normal;
    /// The share in per cent, cut towards zero and not capped.
    std::int64_t percent = 0;
};

enum class Badge { free, pro, isp_pack, other };
enum class StatusLook { active, expired, lapsing, neutral };

/// Where the period's end stands, from the Subscription tab's point of view.
enum class Urgency {
    /// No end, or one that cannot be read.
    no_end,
    /// More than a week away.
    later,
    /// Within a week.
    soon,
    /// Today, or already past.
    today,
};

struct PlanFigures {
    /// "plan_name", else "plan_code" as written, else an em dash.
    std::string plan_name;
    std::int64_t used_bytes = 0;
    /// Nothing for an unlimited plan.
    std::optional<Traffic> traffic;

    // The quota card.
    /// "Unlimited traffic", or "{used} of {total} used ({pct}%)".
    std::string usage_text;
    /// "Renews in 3 days"; empty without an end time that names its zone.
    std::string renewal_text;

    // The Subscription tab.
    Badge badge = Badge::free;
    std::string badge_text;
    StatusLook status = StatusLook::active;
    std::string status_text;
    Urgency urgency = Urgency::no_end;
    /// Whole days to the period's end, floored: negative once it has passed. Nothing without a readable end.
    std::optional<std::int64_t> days_remaining;
    std::string countdown_text;
    /// The elapsed share of the last 30 days before the end.
    double countdown_bar = 0.0;
    BarLevel countdown_level = BarLevel::normal;
    /// The banner's message; empty while no banner shows.
    std::string banner_text;
    /// The one-time notice that the period ends within a week; empty when none is due.
    std::string notice_text;
    bool auto_renew = false;
    std::string auto_renew_text;
    bool private_ip_addon = false;
    bool residential_addon = false;
};

PlanFigures plan_figures(const SubscriptionInfo& info, WallTime now);

/// A byte count in B, KB, MB or GB (powers of 1024): "1023 B", "2 KB", "1.0 MB", "3.00 GB". Halves go to even.
std::string format_bytes(std::int64_t bytes);

/// How one screen says the days left to an end.
struct DayTexts {
    /// With {days} and {s}: "Expires in {days} day{s}".
    std::string_view counted;
    /// On the last day: "Expires today".
    std::string_view today;
    /// Once it has passed: "Expired".
    std::string_view past;
};

/// The days to an end as a person reads them, in the active language: `past` for a negative count, `today` for 0,
/// else `counted`, in the singular for one day.
std::string days_text(std::int64_t days, const DayTexts& texts);

/// Whole days from `now` until an ISO 8601 date or date and time, floored; one that names no zone is in UTC.
/// Nothing for an empty or unreadable text.
std::optional<std::int64_t> days_until(std::string_view iso_time, WallTime now);

}  // namespace zephyn
