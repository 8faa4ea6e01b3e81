// The dialog of a connect that the backend refused because it blocked this device: dismiss it, or ask for the block
// to be lifted. Whoever opens it sends the request. UI thread only.
#pragma once

#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"

namespace zephyn {

class DeviceBlockedDialog : public kit::Dialog {
    Q_OBJECT
public:
    explicit DeviceBlockedDialog(QWidget& window);

    kit::Button* later_button() const { return _later; }
    kit::Button* unblock_button() const { return _unblock; }

Q_SIGNALS:
    void later_requested();
    void unblock_requested();

private:
    kit::Button* _later;
    kit::Button* _unblock;
};

}  // namespace zephyn
