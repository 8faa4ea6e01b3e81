// What the Connection tab's files share: their logger, text conversion and the system's traffic counters.
#pragma once

#include <QString>
#include <string>

#include "support/log.h"
#include "ui/tabs/connection_view.h"

namespace zephyn {

inline constexpr Logger connection_log{"ui_flet.main_window"};

inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

/// The counters of the first adapter whose name starts with the tunnel's name; what the system reports.
ReadTraffic system_traffic_reader();

}  // namespace zephyn
