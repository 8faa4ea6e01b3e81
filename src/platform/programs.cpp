#include "platform/programs.h"

namespace zephyn::platform {

std::string system_program(std::string_view file) {
    return system_folder() + "\\" + std::string{file};
}

std::string powershell_program() {
    return system_program("WindowsPowerShell\\v1.0\\powershell.exe");
}

std::string program_files_program(std::string_view relative) {
    return program_files_folder() + "\\" + std::string{relative};
}

std::string powershell_module_path() {
    return system_program("WindowsPowerShell\\v1.0\\Modules") + ";" +
           program_files_program("WindowsPowerShell\\Modules");
}

}  // namespace zephyn::platform
