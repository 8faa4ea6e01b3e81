#include "sandbox/machine/process.h"

#include "platform/code_page.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn::sandbox {

Process::Process(Clock& clock, std::int64_t id, Arguments arguments, std::filesystem::path folder,
                 std::uint32_t session_id)
    : pid{id},
      command{std::move(arguments)},
      working_dir{std::move(folder)},
      session{session_id},
      in{clock},
      out{clock},
      err{clock},
      _clock{clock} {}

std::string Process::image() const {
    const std::string name = windows_path::file_name(command.at(0));
    return windows_path::is_program(name) ? name : name + ".exe";
}

std::string Process::image_path() const {
    const std::string& program = command.at(0);
    return windows_path::is_program(program) ? program : program + ".exe";
}

void Process::print(std::string_view text) {
    out.write(platform::to_oem(with_crlf(text)));
}

void Process::print_error(std::string_view text) {
    err.write(platform::to_oem(with_crlf(text)));
}

void Process::end(int code) {
    _exit_code.with([&](std::optional<int>& exit_code) { exit_code = exit_code.value_or(code); });
    for (Pipe* pipe : {&in, &out, &err}) pipe->close();
    _ended.request_stop();
}

bool Process::wait(Duration timeout, std::stop_token stop) const {
    const EitherStop wake{killed(), std::move(stop)};
    _clock.sleep(timeout, wake.token());
    return exit_code().has_value();
}

}  // namespace zephyn::sandbox
