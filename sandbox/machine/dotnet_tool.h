// The .NET host "dotnet.exe", for "--list-runtimes", which ProxiFyre needs. A fault on "dotnet" makes it absent, or
// with an empty output, a machine without runtimes. Any thread.
#pragma once

#include "sandbox/machine/machine.h"

namespace zephyn::sandbox {

Tool dotnet_tool();

}  // namespace zephyn::sandbox
