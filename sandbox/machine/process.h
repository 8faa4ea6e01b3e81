// One process of the simulated machine: a child to whoever started it, and its whole world to the tool that runs in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/guarded.h"
#include "support/pipe.h"
#include "support/process.h"
#include "support/thread.h"

namespace zephyn::sandbox {

class Process {
public:
    Process(Clock& clock, std::int64_t id, Arguments arguments, std::filesystem::path folder, std::uint32_t session);

    const std::int64_t pid;
    /// The program as it was named, then its arguments.
    const Arguments command;
    const std::filesystem::path working_dir;
    /// The session of whoever started it: Windows starts a child in its parent's session.
    const std::uint32_t session;
    /// Bytes in the OEM code page.
    Pipe in;
    Pipe out;
    Pipe err;

    /// As the task list shows it: "ProxiFyre.exe".
    std::string image() const;
    /// The program file's full path, as the system records it. The machine does not search for a program named
    /// without its folder, so such a process's path is its bare name, which equals no full path.
    std::string image_path() const;

    // For the tool.

    /// Writes as a console program does: in the OEM code page, with CR LF.
    void print(std::string_view text);
    void print_error(std::string_view text);
    /// Trips when the process ends. A tool that finds it tripped has been killed, and returns without doing more.
    std::stop_token killed() const { return _ended.get_token(); }
    /// Trips when somebody asks the program to close, as a click on its window's close box does. Only a program
    /// with a window heeds it.
    std::stop_token close_asked() const { return _close.get_token(); }

    // For everybody.

    /// Ends the process with this code, unless it has ended already.
    void end(int code);
    void kill() { end(1); }
    void ask_to_close() { _close.request_stop(); }
    std::optional<int> exit_code() const { return _exit_code.get(); }
    bool wait(Duration timeout, std::stop_token stop = {}) const;

    /// The thread that runs the tool, which may still finish the step that it was on when the process was ended.
    Thread tool;

private:
    Clock& _clock;
    Guarded<std::optional<int>> _exit_code;
    std::stop_source _ended;
    std::stop_source _close;
};

}  // namespace zephyn::sandbox
