// What the built executable keeps of its work: it connects in full mode, switches servers and disconnects, from the
// mouse and keys, over and over against the sandbox's server, which runs in a process of its own so that its own
// records of the calls are not counted. After a warm-up, the growth of the client's resident memory is divided by
// the cycles that followed; its heap, threads and open descriptors (/proc/<pid>/task and /fd) are read at the same
// two points, each taken while disconnected and settled. A thread or a descriptor more at the end fails the group:
// whatever a cycle leaves open, a thousand cycles leave a thousand times.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "bench/client.h"
#include "bench/figures.h"
#include "support/text.h"

namespace zephyn::bench {
namespace {

using namespace std::chrono_literals;

constexpr int WARM_UP = 20;
/// Enough for a growth of a fraction of a KiB a cycle to stand out of the allocator's noise; BENCH_CYCLES sets
/// another count.
constexpr int CYCLES = 1000;

int cycles() {
    const char* const wanted = std::getenv("BENCH_CYCLES");
    const std::optional<std::int64_t> count = wanted ? parse_integer(wanted) : std::nullopt;
    return count && *count > WARM_UP ? static_cast<int>(*count) : CYCLES;
}

struct Holdings {
    std::int64_t resident_kib;
    /// The heap and the stacks.
    std::int64_t anonymous_kib;
    /// The threads' names, as the system knows them.
    std::multiset<std::string> threads;
    std::size_t handles;
};

std::vector<fs::path> entries(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> found;
    for (auto entry = fs::directory_iterator{folder, error}; !error && entry != fs::directory_iterator{};
         entry.increment(error)) {
        found.push_back(entry->path());
    }
    return found;
}

std::multiset<std::string> thread_names(const fs::path& process) {
    std::multiset<std::string> names;
    for (const fs::path& task : entries(process / "task")) {
        std::error_code error;
        if (fs::exists(task / "comm", error)) names.insert(trim(read_file(task / "comm")));
    }
    return names;
}

/// The names of the threads that `after` has beyond `before`.
std::string added(const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
    std::vector<std::string> more;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(more));
    return more.empty() ? "none" : join(more, ", ");
}

/// Qt's raster engine hands large fills to the threads of Qt's thread pool, which it keeps for 30 s after their last
/// task.
constexpr std::string_view POOLED = "Thread (pooled)";

Holdings holdings(std::int64_t pid) {
    // What the loop started beside the road (the exit's look-up, the country list) has ended by then. Whatever it
    // repainted kept the thread pool's threads, which end once nothing is painted for 30 s.
    std::this_thread::sleep_for(35s);
    const fs::path process = fs::path{"/proc"} / std::to_string(pid);
    await([&] { return !thread_names(process).contains(std::string{POOLED}); }, 120s);
    return {resident_memory_kib(pid), anonymous_kib(pid), thread_names(process), entries(process / "fd").size()};
}

bool service_of(const ClientDesktop& place, std::string_view country) {
    const std::string wanted = fmt::format("service Zephyn_{}", country);
    for (const std::string& left : place.sandbox.leftovers()) {
        if (left.starts_with(wanted)) return true;
    }
    return false;
}

/// One connect to the list's first country, a switch to its second, and a disconnect, each to its end.
void cycle(const ClientDesktop& place, const Client& client, const std::string& window) {
    // The last step of a full-mode connect and of a full-mode switch, which their commits follow.
    constexpr std::string_view CONNECTED = "IPv6 internet kill (full)";
    constexpr std::string_view SWITCHED = "Kill switch disarmed (full)";

    std::size_t mark = client.log_size();
    if (!pick_country(window, 0) || !await([&] { return client.count(CONNECTED, mark) > 0; }, 90s)) {
        throw std::runtime_error{"a connect did not end"};
    }
    std::this_thread::sleep_for(300ms);
    mark = client.log_size();
    if (!pick_country(window, 1) ||
        !await([&] { return client.count(SWITCHED, mark) > 0 && service_of(place, "DE"); }, 90s)) {
        throw std::runtime_error{"a switch did not end"};
    }
    std::this_thread::sleep_for(300ms);
    if (!click(window, spots::BUTTON_X, spots::BUTTON_Y) ||
        !await([&] { return place.sandbox.leftovers().empty(); }, 90s)) {
        throw std::runtime_error{"a disconnect did not leave the machine clean"};
    }
    std::this_thread::sleep_for(300ms);
}

void figures_on(const ClientDesktop& place) {
    Client client{place.home.path};
    client.start();
    if (!await([] { return visible_window("Zephyn").has_value(); })) throw std::runtime_error{"no login screen"};
    type_sign_in(*visible_window("Zephyn"), "demo@zephyn.test", "demo-password");
    if (!client.await_main_window(0) || !await([&] { return client.count("Startup cleanup:") > 0; })) {
        throw std::runtime_error{"the sign-in did not show the main window"};
    }
    const std::string window = *visible_window("Zephyn");
    // The country list arrives from the backend after the window shows, and a pick in an empty list picks nothing.
    std::this_thread::sleep_for(3s);

    const int total = cycles();
    for (int run = 0; run < WARM_UP; ++run) cycle(place, client, window);
    const Holdings warm = holdings(client.pid());
    const auto started = std::chrono::steady_clock::now();
    for (int run = WARM_UP; run < total; ++run) cycle(place, client, window);
    const Holdings end = holdings(client.pid());
    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;

    const int measured = total - WARM_UP;
    print({"growth_kib", static_cast<double>(end.resident_kib - warm.resident_kib) / measured, "KiB",
           fmt::format("resident {} KiB after {} cycles, {} KiB after {} ({:.1f} min); heap and stacks (anonymous) {} "
                       "then {} KiB",
                       warm.resident_kib, WARM_UP, end.resident_kib, total, minutes, warm.anonymous_kib,
                       end.anonymous_kib)});
    print({"descriptors", static_cast<double>(end.handles), "",
           fmt::format("{} after {} cycles, {} after {}", warm.handles, WARM_UP, end.handles, total)});
    print({"threads", static_cast<double>(end.threads.size()), "",
           fmt::format("{} after {} cycles, {} after {} (more: {})", warm.threads.size(), WARM_UP, end.threads.size(),
                       total, added(warm.threads, end.threads))});
    client.stop();
    if (end.handles > warm.handles || end.threads.size() > warm.threads.size()) {
        throw std::runtime_error{
            fmt::format("the client holds more after {} cycles than after {}: descriptors {} "
                        "then {}, threads {} then {}",
                        total, WARM_UP, warm.handles, end.handles, warm.threads.size(), end.threads.size())};
    }
}

}  // namespace

void growth_figures() {
    on_client_desktop("growth", figures_on);
}

}  // namespace zephyn::bench
