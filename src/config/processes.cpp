#include "config/processes.h"

#include "config/folders.h"

namespace zephyn {

ProcessRunner& get_process_runner() {
    static auto* const runner = make_process_runner(get_folders().MACHINE_DIR).release();
    return *runner;
}

}  // namespace zephyn
