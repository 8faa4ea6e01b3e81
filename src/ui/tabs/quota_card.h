// The Settings tab's quota card: the plan's name, the traffic bar with its text, and when the period renews. It is
// made in its loading state and shows whatever figures it is handed later. UI thread only.
#pragma once

#include <QColor>

#include "ui/tabs/plan_figures.h"
#include "ui/widgets/surface.h"

namespace zephyn {

namespace kit {
class Label;
class ProgressBar;
}  // namespace kit

class QuotaCard : public kit::Surface {
public:
    QuotaCard();

    void show_figures(const PlanFigures& figures);

    kit::Label* plan_label() const { return _plan; }
    kit::Label* usage_text() const { return _usage; }
    kit::ProgressBar* progress() const { return _progress; }
    QColor progress_colour() const { return _progress_colour; }
    kit::Label* period_label() const { return _period; }

private:
    void show_bar(BarLevel level, double value);

    kit::Label* _plan;
    kit::Label* _usage;
    kit::ProgressBar* _progress;
    QColor _progress_colour;
    kit::Label* _period;
};

}  // namespace zephyn
