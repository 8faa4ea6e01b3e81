// The dialog of a connect that failed for a reason the user cannot act on by name: close it, try the same country
// again, or pick another one. UI thread only.
#pragma once

#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"

namespace zephyn {

class ConnectFailedDialog : public kit::Dialog {
    Q_OBJECT
public:
    /// `country` is the name the body names; plain text.
    ConnectFailedDialog(QWidget& window, const QString& country);

    kit::Button* close_button() const { return _close; }
    kit::Button* again_button() const { return _again; }
    kit::Button* other_button() const { return _other; }

Q_SIGNALS:
    void close_requested();
    void again_requested();
    void other_requested();

private:
    kit::Button* _close;
    kit::Button* _other;
    kit::Button* _again;
};

}  // namespace zephyn
