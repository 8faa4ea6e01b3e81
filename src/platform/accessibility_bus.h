// The connection that assistive technologies are reached by, made ahead of the first widget that reports to them.
#pragma once

namespace zephyn::platform {

/// Connects to what Qt's accessibility bridge speaks through, which it would otherwise connect to on the UI thread
/// at the first widget that reports to assistive technologies. Any thread, once the application exists; never fails:
/// where it cannot connect, the bridge tries again as before.
void connect_accessibility_bus();

}  // namespace zephyn::platform
