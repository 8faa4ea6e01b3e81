// The Subscription tab: the plan's badge, name and status, the countdown to the end of the period with its banner in
// the last week, auto-renewal, the traffic against the limit, the add-ons, and the buttons that lead to the web
// site. It is made in its loading state and shows whatever figures it is handed later. UI thread only.
#pragma once

#include <QColor>
#include <QScrollArea>
#include <functional>
#include <string_view>

#include "ui/tabs/plan_figures.h"

namespace zephyn {

namespace kit {
class Button;
class Label;
class ProgressBar;
}  // namespace kit

/// A rounded fill behind the banner and the badge, whose colour a rendering changes.
class PlanTint;

class SubscriptionTab : public QScrollArea {
public:
    /// `open_site` opens a path of the product's web site.
    explicit SubscriptionTab(std::function<void(std::string_view path)> open_site);

    void show_figures(const PlanFigures& figures);

    QWidget* banner() const;
    kit::Label* banner_text() const { return _banner_text; }
    kit::Button* renew_button() const { return _renew; }
    kit::Label* badge_text() const { return _badge_text; }
    QColor badge_colour() const;
    kit::Label* plan_name() const { return _plan_name; }
    kit::Label* status_text() const { return _status; }
    kit::Label* countdown_text() const { return _countdown; }
    kit::ProgressBar* countdown_bar() const { return _countdown_bar; }
    QColor countdown_colour() const { return _countdown_colour; }
    kit::Label* auto_renew_text() const { return _auto_renew; }
    QWidget* traffic_section() const { return _traffic; }
    kit::ProgressBar* traffic_bar() const { return _traffic_bar; }
    QColor traffic_colour() const { return _traffic_colour; }
    kit::Label* traffic_text() const { return _traffic_text; }
    QWidget* addons() const { return _addons; }
    kit::Button* upgrade_button() const { return _upgrade; }
    kit::Button* manage_button() const { return _manage; }

private:
    QWidget* _build_banner();
    QWidget* _build_plan_card();
    QWidget* _build_buttons();
    void _show_addons(const PlanFigures& figures);

    std::function<void(std::string_view path)> _open_site;
    PlanTint* _banner = nullptr;
    kit::Label* _banner_text = nullptr;
    kit::Button* _renew = nullptr;
    PlanTint* _badge = nullptr;
    kit::Label* _badge_text = nullptr;
    kit::Label* _plan_name = nullptr;
    kit::Label* _status = nullptr;
    kit::Label* _countdown = nullptr;
    kit::ProgressBar* _countdown_bar = nullptr;
    QColor _countdown_colour;
    kit::Label* _auto_renew = nullptr;
    QWidget* _traffic = nullptr;
    kit::ProgressBar* _traffic_bar = nullptr;
    QColor _traffic_colour;
    kit::Label* _traffic_text = nullptr;
    QWidget* _addons = nullptr;
    kit::Button* _upgrade = nullptr;
    kit::Button* _manage = nullptr;
};

}  // namespace zephyn
