// A message for the user before any window of ours exists. Any thread; blocks until the user dismisses it.
#pragma once

#include <string>

namespace zephyn::platform {

/// An information box with one OK button and no owner window. Where there is none, the text goes to standard error.
/// A failure to show it is ignored.
void show_information(const std::string& title, const std::string& text);

}  // namespace zephyn::platform
