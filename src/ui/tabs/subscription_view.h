// The user's plan on screen: the quota card and the account card of the Settings tab, the Subscription tab, the
// usage reports that ride on the connect button's animation, and the plan's notices: the free-quota dialog and the
// notice that the period ends within a week, which come whether or not a tab of the plan was ever built. Lives as
// long as the main window; the cards and the tab are built anew at every build of the window. UI thread, except
// where said.
#pragma once

#include <QObject>
#include <cstdint>
#include <optional>

#include "support/clock.h"
#include "ui/shell/window_services.h"

class QWidget;

namespace zephyn {

class QuotaCard;
class SubscriptionTab;

class SubscriptionView {
public:
    explicit SubscriptionView(WindowServices& services);
    SubscriptionView(const SubscriptionView&) = delete;
    SubscriptionView& operator=(const SubscriptionView&) = delete;

    /// The Settings tab's plan and quota card; starts a refresh, as the Settings tab shows the plan anew.
    QWidget* build_quota_card();
    /// The Settings tab's account card: the signed-in user's e-mail address, above the quota card.
    QWidget* build_account_card();
    /// The Subscription tab's content; starts a refresh.
    QWidget* build_subscription_tab();

    /// Any thread but the UI thread: fetches the plan into services.plan and redraws the cards and the tab.
    void refresh_subscription();
    /// Starts refresh_subscription on a worker, for callers on the UI thread or one that must not wait.
    void refresh_subscription_async();

    /// The animation thread only, about twice a second while connected: `total` is the tunnel's received plus
    /// sent bytes. Sends the delta at most once per REPORT_INTERVAL, on a worker.
    void maybe_report_usage(Instant now, std::int64_t total);
    /// The animation thread only: the connection is not up, and the next one starts a new baseline.
    void reset_usage_baseline();

    /// Any thread: a connect was refused because the free quota is used up.
    void show_quota_dialog();

private:
    void _render_quota(QuotaCard& card) const;
    void _render_tab(SubscriptionTab& tab) const;
    void _notify_urgency();
    void _open_quota_dialog();

    WindowServices& _services;
    /// Holds the view's own receipt of the plan's changes, which ends with the view.
    QObject _receiver;
    /// The notice that the period ends within a week shows once in the window's life.
    bool _urgency_notified = false;
    /// The baseline of the usage reports, for the connection that is up; the animation thread's alone.
    std::optional<Instant> _report_last_t;
    std::int64_t _report_last_total = 0;
};

}  // namespace zephyn
