#include "bench/client.h"

#include <QByteArray>
#include <QUrl>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "config/processes.h"
#include "config/settings.h"
#include "platform/environment.h"

namespace zephyn::bench {

using namespace std::chrono_literals;

namespace {

/// Where the benchmark's build looks for its backend, which the sandbox's server stands for.
std::uint16_t backend_port() {
    return static_cast<std::uint16_t>(
        QUrl{QString::fromUtf8(SUPABASE_URL.data(), static_cast<qsizetype>(SUPABASE_URL.size()))}.port());
}

}  // namespace

ClientDesktop::ClientDesktop() : sandbox{backend_port()} {
    // Another program on the port would answer in the sandbox's place, with a world that is not this one.
    if (!sandbox.listening()) throw std::runtime_error{fmt::format("127.0.0.1:{} is taken", backend_port())};
    desktop.start_tray_host();
    platform::set_path_variable("LOCALAPPDATA", home.path);
    platform::set_path_variable("PROGRAMDATA", home.path / "ProgramData");
    platform::set_path_variable("XDG_RUNTIME_DIR", home.path);
    qputenv("PATH",
            QByteArray::fromStdString(path_text(beside_tests("relay-tools")) + ":" + qgetenv("PATH").toStdString()));
}

std::string ClientDesktop::keep_log(std::string_view group) const {
    // Beside the benchmark, where the next run of the same group replaces it.
    const fs::path kept = from_tests_folder(fs::path{"kept-logs"} / std::string{group});
    std::error_code error;
    fs::remove_all(kept, error);
    create_folders(kept);
    const fs::path logs = home.path / "Zephyn" / "logs";
    if (fs::exists(logs, error)) fs::copy(logs, kept, fs::copy_options::recursive, error);
    if (error) return fmt::format("nowhere ({}: {})", path_text(kept), error.message());
    return path_text(kept);
}

void on_client_desktop(std::string_view group, const std::function<void(const ClientDesktop&)>& figures) {
    const ClientDesktop place;
    try {
        figures(place);
    } catch (const std::exception& failure) {
        throw std::runtime_error{
            fmt::format("{}; the client's log is kept in {}", failure.what(), place.keep_log(group))};
    }
}

bool await(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

fs::path Client::_log_file() const {
    return _home / "Zephyn" / "logs" / "zephyn_flet.log";
}

std::string Client::log() const {
    return file_exists(_log_file()) ? read_file(_log_file()) : "";
}

std::size_t Client::log_size() const {
    std::error_code error;
    const auto size = fs::file_size(_log_file(), error);
    return error ? 0 : static_cast<std::size_t>(size);
}

std::size_t Client::count(std::string_view text, std::size_t offset) const {
    // Only the part asked for is read: the log of a long run is large, and it is read every few milliseconds.
    std::ifstream file{_log_file(), std::ios::binary};
    file.seekg(static_cast<std::streamoff>(offset));
    const std::string all{std::istreambuf_iterator<char>{file}, {}};
    std::size_t found = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
    return found;
}

void Client::start() {
    _process = get_process_runner().spawn({path_text(beside_tests("Zephyn"))}, {});
}

void Client::stop() {
    if (!_process) return;
    _process->kill();
    _process->wait(30s);
    _process.reset();
}

bool Client::await_main_window(std::size_t shown_before) const {
    return await([&] { return count("MainWindow shown for") > shown_before && visible_window("Zephyn"); });
}

}  // namespace zephyn::bench
