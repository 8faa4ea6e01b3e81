#include "ui/tabs/subscription_view.h"

#include <algorithm>

#include "auth/auth_manager.h"
#include "core/backend/subscription_manager.h"
#include "i18n/i18n.h"
#include "support/log.h"
#include "support/thread.h"
#include "ui/dialogs/quota_dialog.h"
#include "ui/shell/constants.h"
#include "ui/tabs/quota_card.h"
#include "ui/tabs/subscription_tab.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

/// The record goes into `plan` on the UI thread, and only while the window lives: a worker touches nothing of it.
void fetch_plan(SubscriptionManager* manager, const PageUpdates::Address& updates, PlanRecord& plan) {
    if (manager == nullptr) return;
    std::optional<SubscriptionInfo> info = manager->get_subscription();
    // A failed fetch has been logged by the client; what the screen shows stays.
    if (!info) return;
    updates.update([plan = &plan, info = std::move(*info)] { plan->set(info); });
}

}  // namespace

SubscriptionView::SubscriptionView(WindowServices& services) : _services{services} {
    QObject::connect(&_services.plan, &PlanRecord::changed, &_receiver, [this] { _notify_urgency(); });
}

QWidget* SubscriptionView::build_quota_card() {
    auto* card = new QuotaCard;
    QObject::connect(&_services.plan, &PlanRecord::changed, card, [this, card] { _render_quota(*card); });
    refresh_subscription_async();
    return card;
}

QWidget* SubscriptionView::build_account_card() {
    const std::optional<std::string> email = _services.auth.get_user_email();
    // "Guest" is a name, the same in every language.
    auto* address = kit::label(kit::qt(email && !email->empty() ? *email : "Guest"),
                               {kit::type::input, kit::type::medium, kit::colour::text});
    address->set_elided(true);
    return kit::row({new kit::IconView{kit::glyph::person_outline, 18, kit::colour::muted}, address}, 8);
}

QWidget* SubscriptionView::build_subscription_tab() {
    auto* tab = new SubscriptionTab{
        [open_url = _services.open_url](std::string_view path) { open_url(main_window::site_link(path)); }};
    QObject::connect(&_services.plan, &PlanRecord::changed, tab, [this, tab] { _render_tab(*tab); });
    refresh_subscription_async();
    return tab;
}

void SubscriptionView::refresh_subscription() {
    fetch_plan(_services.subscriptions, _services.updates, _services.plan);
}

void SubscriptionView::refresh_subscription_async() {
    SubscriptionManager* const manager = _services.subscriptions;
    if (manager == nullptr) return;
    start_thread("plan-refresh", [manager, updates = _services.updates, plan = &_services.plan] {
        fetch_plan(manager, updates, *plan);
    });
}

void SubscriptionView::maybe_report_usage(Instant now, std::int64_t total) {
    SubscriptionManager* const manager = _services.subscriptions;
    if (manager == nullptr) return;
    if (!_report_last_t) {
        _report_last_t = now;
        _report_last_total = total;
        return;
    }
    if (now - *_report_last_t < main_window::REPORT_INTERVAL) return;
    // A total below the baseline means the adapter counts anew: nothing negative is ever sent.
    const std::int64_t delta = std::max<std::int64_t>(0, total - _report_last_total);
    _report_last_t = now;
    _report_last_total = total;
    if (delta <= 0) return;
    start_thread("usage-report", [manager, delta, updates = _services.updates, plan = &_services.plan] {
        try {
            const std::optional<std::int64_t> new_total = manager->report_usage(delta);
            if (!new_total) return;
            updates.update([plan, bytes = *new_total] { plan->set_bytes_used(bytes); });
        } catch (const std::exception&) {
            logger.exception("usage_report failed");
        }
    });
}

void SubscriptionView::reset_usage_baseline() {
    _report_last_t.reset();
    _report_last_total = 0;
}

void SubscriptionView::show_quota_dialog() {
    _services.updates.update([this] { _open_quota_dialog(); });
}

void SubscriptionView::_open_quota_dialog() {
    try {
        kit::Dialog* dialog = make_quota_dialog(_services.notices.window(), [open_url = _services.open_url] {
            open_url(main_window::site_link(main_window::SITE_PRICING));
        });
        _services.notices.open(*dialog);
    } catch (const std::exception&) {
        logger.exception("Could not show quota dialog");
        _services.notices.address().snack(t("CONN_QUOTA_REACHED"));
    }
}

void SubscriptionView::_render_quota(QuotaCard& card) const {
    const std::optional<SubscriptionInfo> info = _services.plan.get();
    if (!info) return;
    card.show_figures(plan_figures(*info, _services.clock.wall()));
}

void SubscriptionView::_render_tab(SubscriptionTab& tab) const {
    const std::optional<SubscriptionInfo> info = _services.plan.get();
    if (!info) return;
    tab.show_figures(plan_figures(*info, _services.clock.wall()));
}

void SubscriptionView::_notify_urgency() {
    if (_urgency_notified) return;
    const std::optional<SubscriptionInfo> info = _services.plan.get();
    if (!info) return;
    const PlanFigures figures = plan_figures(*info, _services.clock.wall());
    if (figures.notice_text.empty()) return;
    _urgency_notified = true;
    _services.notices.address().snack(figures.notice_text);
}

}  // namespace zephyn
