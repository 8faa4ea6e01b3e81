// What the Connection tab's files share: their logger and the system's traffic counters.
#pragma once

#include "support/log.h"
#include "ui/tabs/connection_view.h"

namespace zephyn {

inline constexpr Logger connection_log{"ui_flet.main_window"};

/// The counters of the first adapter whose name starts with the tunnel's name; what the system reports.
ReadTraffic system_traffic_reader();

}  // namespace zephyn
