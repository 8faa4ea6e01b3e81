// "powershell.exe" on the simulated machine: -EncodedCommand, -File, -Command with a script and a session that reads
// commands from its standard input (-Command -), over the simulated firewall and scheduled tasks. It writes as Windows
// PowerShell does to pipes: lines end in CR LF, and with -EncodedCommand its standard error is CLIXML, with a progress
// record even when all went well. An execution policy that group policy sets refuses -File as Windows does; it does
// not govern -EncodedCommand, -Command or the session. What it writes crosses the machine's OEM code page.
#pragma once

#include "sandbox/faults.h"
#include "sandbox/machine/firewall.h"
#include "sandbox/machine/group_policy.h"
#include "sandbox/machine/machine.h"
#include "sandbox/machine/oem_page.h"
#include "sandbox/machine/scheduled_tasks.h"

namespace zephyn::sandbox {

Tool powershell_tool(Firewall& firewall, ScheduledTasks& scheduled_tasks, const GroupPolicy& group_policy,
                     const OemPage& oem_page, Faults& faults, Clock& clock);

}  // namespace zephyn::sandbox
