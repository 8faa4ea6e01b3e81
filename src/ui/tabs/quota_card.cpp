#include "ui/tabs/quota_card.h"

#include <QBoxLayout>

#include "i18n/i18n.h"
#include "ui/tabs/plan_looks.h"
#include "ui/widgets/indicator.h"
#include "ui/widgets/text.h"

namespace zephyn {

QuotaCard::QuotaCard()
    : kit::Surface{{.spacing = 2}},
      _plan{kit::label("—", {18, kit::type::semi_bold, kit::colour::text})},
      _usage{kit::label(kit::tr_text("SET_QUOTA_LOADING"),
                        {kit::type::body_small, kit::type::regular, kit::colour::muted})},
      _progress{new kit::ProgressBar{10}},
      _period{kit::label({}, {kit::type::small, kit::type::regular, kit::colour::faint})} {
    setAccessibleName(kit::tr_text("SET_PLAN"));
    show_bar(BarLevel::normal, 0.0);
    auto* column = static_cast<QBoxLayout*>(layout());
    column->addWidget(
        kit::row({kit::label(kit::tr_text("SET_PLAN"), {kit::type::small, kit::type::semi_bold, kit::colour::muted}),
                  kit::stretch(), _plan}));
    column->addWidget(kit::spacer(8));
    column->addWidget(_progress);
    column->addWidget(kit::spacer(4));
    column->addWidget(kit::row({_usage, kit::stretch(), _period}));
}

void QuotaCard::show_bar(BarLevel level, double value) {
    _progress_colour = plan_look::of(level);
    _progress->set_colours(_progress_colour, plan_look::track());
    _progress->set_value(value);
}

void QuotaCard::show_figures(const PlanFigures& figures) {
    plan_look::set_text(*_plan, figures.plan_name);
    plan_look::set_text(*_usage, figures.usage_text);
    if (figures.traffic) {
        show_bar(figures.traffic->level, figures.traffic->bar);
    } else {
        show_bar(BarLevel::normal, 0.0);
    }
    plan_look::set_text(*_period, figures.renewal_text);
}

}  // namespace zephyn
