#include "sandbox/machine/dotnet_tool.h"

namespace zephyn::sandbox {

Tool dotnet_tool() {
    return [](Process& process) {
        if (process.command.size() != 2 || process.command[1] != "--list-runtimes") {
            process.print_error("Usage: dotnet [options] [path-to-application]\n");
            return 1;
        }
        process.print(
            "Microsoft.NETCore.App 8.0.11 [C:\\Program Files\\dotnet\\shared\\Microsoft.NETCore.App]\n"
            "Microsoft.WindowsDesktop.App 8.0.11 [C:\\Program Files\\dotnet\\shared\\Microsoft.WindowsDesktop.App]\n");
        return 0;
    };
}

}  // namespace zephyn::sandbox
