#include "ui/tabs/plan_figures.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "i18n/i18n.h"
#include "support/dates.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr std::int64_t MEBIBYTE = 1024 * 1024;
/// The countdown bar fills over the last 30 days before the end, whatever the period's real length.
constexpr double COUNTDOWN_DAYS = 30.0;
constexpr std::int64_t LAST_WEEK = 7;

bool has_text(const std::optional<std::string>& text) {
    return text && !text->empty();
}

std::string first_non_empty(std::initializer_list<const std::optional<std::string>*> texts) {
    for (const auto* text : texts) {
        if (has_text(*text)) return **text;
    }
    return {};
}

std::int64_t used_bytes_of(const SubscriptionInfo& info) {
    if (info.bytes_used) return *info.bytes_used;
    return info.total_bytes_used.value_or(0);
}

/// A limit so large that it cannot be counted in bytes stays the most that can.
std::int64_t limit_bytes_of(std::int64_t megabytes) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / MEBIBYTE;
    return std::clamp(megabytes, -most, most) * MEBIBYTE;
}

Traffic traffic_of(std::int64_t used, std::int64_t limit_megabytes) {
    Traffic traffic;
    traffic.used_bytes = used;
    traffic.limit_bytes = limit_bytes_of(limit_megabytes);
    traffic.share =
        traffic.limit_bytes > 0 ? static_cast<double>(used) / static_cast<double>(traffic.limit_bytes) : 0.0;
    traffic.bar = std::clamp(traffic.share, 0.0, 1.0);
    traffic.level = bar_level(traffic.share);
    traffic.percent = static_cast<std::int64_t>(traffic.share * 100.0);
    return traffic;
}

/// Whether an ISO 8601 time carries its offset from UTC: "Z" or a signed offset after the time of day.
bool names_zone(std::string_view text) {
    const std::size_t time = text.find_first_of("Tt ");
    if (time == std::string_view::npos) return false;
    const std::string_view rest = text.substr(time + 1);
    return rest.ends_with('Z') || rest.ends_with('z') || rest.find_first_of("+-") != std::string_view::npos;
}

constexpr DayTexts RENEWAL{"SET_RENEWS_IN", "SET_RENEWS_TODAY", "SET_PLAN_EXPIRED"};
constexpr DayTexts BANNER{"SUB_URGENCY", "SUB_URGENCY_TODAY", "SUB_URGENCY_EXPIRED"};

std::string counted(std::string_view key, std::int64_t days) {
    return days_text(days, {key, key, key});
}

struct BadgeRow {
    std::string_view code;
    std::string_view text;
    Badge badge;
};
constexpr BadgeRow BADGES[] = {
    {"free", "FREE", Badge::free}, {"pro", "PRO", Badge::pro}, {"elite", "ISP PACK", Badge::isp_pack}};

struct StatusRow {
    std::string_view status;
    std::string_view key;
    StatusLook look;
};
constexpr StatusRow STATUSES[] = {{"active", "SUB_STATUS_ACTIVE", StatusLook::active},
                                  {"expired", "SUB_STATUS_EXPIRED", StatusLook::expired},
                                  {"cancelled", "SUB_STATUS_CANCELLED", StatusLook::neutral},
                                  {"pending_release", "SUB_STATUS_EXPIRED", StatusLook::lapsing}};

void set_badge(PlanFigures& figures, const SubscriptionInfo& info) {
    const std::string code = to_lower(has_text(info.plan_code) ? *info.plan_code : "free");
    const auto row = std::ranges::find(BADGES, code, &BadgeRow::code);
    if (row != std::end(BADGES)) {
        figures.badge = row->badge;
        figures.badge_text = std::string{row->text};
    } else {
        figures.badge = Badge::other;
        figures.badge_text = to_upper(code);
    }
}

void set_status(PlanFigures& figures, const SubscriptionInfo& info) {
    // Compared as sent: a status in other letters is not one of ours and shows as it is.
    const std::string status = has_text(info.subscription_status) ? *info.subscription_status : "active";
    const auto row = std::ranges::find(STATUSES, status, &StatusRow::status);
    if (row != std::end(STATUSES)) {
        figures.status = row->look;
        figures.status_text = t(row->key);
    } else {
        figures.status = StatusLook::neutral;
        figures.status_text = status;
    }
}

void set_countdown(PlanFigures& figures, const std::string& period_end, WallTime now) {
    figures.days_remaining = days_until(period_end, now);
    if (!figures.days_remaining) {
        figures.urgency = Urgency::no_end;
        figures.countdown_text = t("SUB_UNLIMITED");
        return;
    }
    const std::int64_t days = *figures.days_remaining;
    const double elapsed = std::clamp(1.0 - static_cast<double>(days) / COUNTDOWN_DAYS, 0.0, 1.0);
    if (days <= 0) {
        figures.urgency = Urgency::today;
        figures.countdown_text = days_text(days, BANNER);
        figures.countdown_bar = 1.0;
        figures.countdown_level = BarLevel::critical;
        figures.banner_text = figures.countdown_text;
    } else if (days <= LAST_WEEK) {
        figures.urgency = Urgency::soon;
        figures.countdown_text = counted("SUB_EXPIRES_IN", days);
        figures.countdown_bar = elapsed;
        figures.countdown_level = BarLevel::warning;
        figures.banner_text = days_text(days, BANNER);
    } else {
        figures.urgency = Urgency::later;
        figures.countdown_text = counted(figures.auto_renew ? "SUB_RENEWS_IN" : "SUB_EXPIRES_IN", days);
        figures.countdown_bar = elapsed;
    }
    // A period that has already ended shows its banner but is no news worth a notice.
    if (days >= 0 && days <= LAST_WEEK) figures.notice_text = figures.banner_text;
}

}  // namespace

BarLevel bar_level(double share) {
    if (share >= 0.95) return BarLevel::critical;
    if (share >= 0.7) return BarLevel::warning;
    return BarLevel::normal;
}

std::string format_bytes(std::int64_t bytes) {
    constexpr std::int64_t KIB = 1024;
    constexpr std::int64_t GIB = KIB * MEBIBYTE;
    const auto in = [bytes](std::int64_t unit) { return static_cast<double>(bytes) / static_cast<double>(unit); };
    if (bytes >= GIB) return fmt::format("{:.2f} GB", in(GIB));
    if (bytes >= MEBIBYTE) return fmt::format("{:.1f} MB", in(MEBIBYTE));
    if (bytes >= KIB) return fmt::format("{:.0f} KB", in(KIB));
    return fmt::format("{} B", bytes);
}

std::string days_text(std::int64_t days, const DayTexts& texts) {
    if (days < 0) return t(texts.past);
    if (days == 0) return t(texts.today);
    return t(texts.counted, {{"days", days}, {"s", days == 1 ? "" : "s"}});
}

std::optional<std::int64_t> days_until(std::string_view iso_time, WallTime now) {
    if (iso_time.empty()) return std::nullopt;
    const auto end = parse_iso_time(iso_time, Zone::utc);
    if (!end) return std::nullopt;
    return std::chrono::floor<std::chrono::days>(*end - now).count();
}

PlanFigures plan_figures(const SubscriptionInfo& info, WallTime now) {
    PlanFigures figures;
    figures.plan_name = first_non_empty({&info.plan_name, &info.plan_code});
    if (figures.plan_name.empty()) figures.plan_name = "—";
    figures.used_bytes = used_bytes_of(info);
    if (info.traffic_limit_mb) figures.traffic = traffic_of(figures.used_bytes, *info.traffic_limit_mb);
    figures.auto_renew = info.auto_renew.value_or(false);
    figures.private_ip_addon = info.has_private_ip_addon.value_or(false);
    figures.residential_addon = info.has_residential_pool_addon.value_or(false);

    if (const auto& traffic = figures.traffic) {
        figures.usage_text = t("SET_QUOTA_FMT", {{"used", format_bytes(traffic->used_bytes)},
                                                 {"total", format_bytes(traffic->limit_bytes)},
                                                 {"pct", traffic->percent}});
    } else {
        figures.usage_text = t("SET_QUOTA_UNLIMITED");
    }

    const std::string period_end = first_non_empty({&info.sub_period_end, &info.period_end, &info.window_end});
    // The card counts only from a time whose zone is known; the tab reads a time without one as UTC.
    if (names_zone(period_end)) {
        if (const auto days = days_until(period_end, now)) {
            figures.renewal_text = days_text(*days, RENEWAL);
        }
    }

    set_badge(figures, info);
    set_status(figures, info);
    set_countdown(figures, period_end, now);
    figures.auto_renew_text = t(figures.auto_renew ? "SUB_AUTORENEW_ON" : "SUB_AUTORENEW_OFF");
    return figures;
}

}  // namespace zephyn
