// The dialog that a connect refused for the free plan's used-up traffic opens: it says so and offers the upgrade.
// Its texts are the same in every interface language. UI thread only.
#pragma once

#include <functional>

class QWidget;

namespace zephyn {

namespace kit {
class Dialog;
}

/// A new dialog over `window`, not yet open. "Upgrade para Pro" closes it and then calls `upgrade`; "Mais tarde"
/// only closes it.
kit::Dialog* make_quota_dialog(QWidget& window, std::function<void()> upgrade);

}  // namespace zephyn
