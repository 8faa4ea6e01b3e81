// ProxiFyre's "app-config.json", which tells it which programs to send to the line's SOCKS5 server. Written before
// each start of a split line's watchdog, which starts ProxiFyre in that folder. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/connection/controller_types.h"

namespace zephyn {

/// Writes "app-config.json" in `workdir` (which must exist) through "app-config.json.tmp": the entries as the user
/// gave them, a folder's with a closing separator, the server's SOCKS5 endpoint, TCP and UDP. Throws FileError.
void write_proxifyre_config(const std::filesystem::path& workdir, const std::vector<std::string>& split_apps,
                            const ServerEntry& server);

}  // namespace zephyn
