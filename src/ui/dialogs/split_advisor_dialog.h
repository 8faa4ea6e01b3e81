// The advice shown when a connect starts in split mode: only the listed programs use the VPN. Keep split, or switch
// to full mode; either may be asked not to show again. It never holds up the connect. UI thread only.
#pragma once

#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/toggle.h"

namespace zephyn {

class SplitAdvisorDialog : public kit::Dialog {
    Q_OBJECT
public:
    explicit SplitAdvisorDialog(QWidget& window);

    bool dont_show_again() const { return _dont_show->isChecked(); }

    kit::CheckBox* dont_show_box() const { return _dont_show; }
    kit::Button* keep_button() const { return _keep; }
    kit::Button* full_button() const { return _full; }

Q_SIGNALS:
    void keep_requested();
    void full_requested();

private:
    kit::CheckBox* _dont_show;
    kit::Button* _keep;
    kit::Button* _full;
};

}  // namespace zephyn
