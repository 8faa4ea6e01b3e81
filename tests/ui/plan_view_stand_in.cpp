// The plan view's operations that the Connection tab calls, recorded, for as long as the plan view itself is not
// part of the build; once it is, this file is empty.
#if !__has_include("ui/tabs/subscription_view.cpp")

#include "tests/ui/plan_view_stand_in.h"

namespace zephyn {

Guarded<PlanCalls> plan_calls;

SubscriptionView::SubscriptionView(WindowServices& services) : _services{services} {}
QWidget* SubscriptionView::build_quota_card() {
    (void)_services;
    return nullptr;
}
QWidget* SubscriptionView::build_account_card() {
    return nullptr;
}
QWidget* SubscriptionView::build_subscription_tab() {
    return nullptr;
}
void SubscriptionView::refresh_subscription() {}
void SubscriptionView::refresh_subscription_async() {
    plan_calls.with([](PlanCalls& calls) { ++calls.refreshes; });
}
void SubscriptionView::maybe_report_usage(Instant /*now*/, std::int64_t total) {
    plan_calls.with([&](PlanCalls& calls) { calls.totals.push_back(total); });
}
void SubscriptionView::reset_usage_baseline() {
    _report_last_t.reset();
    _report_last_total = 0;
    plan_calls.with([](PlanCalls& calls) { ++calls.resets; });
}
void SubscriptionView::show_quota_dialog() {
    plan_calls.with([](PlanCalls& calls) { ++calls.quota_dialogs; });
}

}  // namespace zephyn

#endif
