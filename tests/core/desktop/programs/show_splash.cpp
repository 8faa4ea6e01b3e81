// Shows the splash for a moment, for a look at it: "show_splash [ms]".
#include <chrono>
#include <string>
#include <thread>

#include "core/desktop/splash.h"
#include "platform/dpi_awareness.h"

int main(int argc, char** argv) {
    zephyn::platform::declare_dpi_awareness();
    zephyn::show_splash();
    std::this_thread::sleep_for(std::chrono::milliseconds{argc > 1 ? std::stoi(argv[1]) : 1500});
    zephyn::close_splash();
    // The window notices within a tick.
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
}
