// A fresh world on simulated time. A fixture derives from SimulationTest; a row of a table makes its own Simulation.
#pragma once

#include <gmock/gmock.h>

#include "sandbox/virtual_clock.h"
#include "sandbox/world.h"
#include "support/thread.h"
#include "tests/harness/log_capture.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {

using sandbox::Fault;

/// Only one may live at a time. An exception that escapes a thread fails the test, and so does a thread that is
/// still running at the end.
struct Simulation {
    Simulation();
    ~Simulation();

    LogCapture log;
    TempFolder disk;
    sandbox::VirtualClock clock;
    sandbox::World world{clock, disk.path};

private:
    ThreadHook _previous_hook;
};

class SimulationTest : public testing::Test, public Simulation {};

}  // namespace zephyn
