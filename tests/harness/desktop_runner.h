// Starting the client as the user's desktop starts it: with the environment of whoever asks, where the client's own
// runner gives its children one that it builds from the system's variables alone. Any thread but the UI thread.
#pragma once

#include "support/process.h"

namespace zephyn {

/// Real processes that take this process's environment as it is when each starts. Never destroyed.
ProcessRunner& desktop_runner();

}  // namespace zephyn
