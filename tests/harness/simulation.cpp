#include "tests/harness/simulation.h"

#include <cstdlib>
#include <iostream>

#include "support/failure.h"

namespace zephyn {

Simulation::Simulation()
    : _previous_hook{set_thread_hook([](std::exception_ptr failure, const std::string& thread) {
          ADD_FAILURE() << "Thread " << thread << " died of " << describe(std::move(failure));
      })} {}

Simulation::~Simulation() {
    world.faults.lift_all();
    const auto all_ended = [&] {
        world.shut_down();
        clock.settle();
        return running_threads() == 0;
    };
    if (!clock.run_until(all_ended, 10min)) {
        // They refer to this world, so no other test can run after this one.
        std::cout << log.text() << running_threads() << " thread(s) outlived the test" << std::endl;
        std::abort();
    }
    set_thread_hook(_previous_hook);
}

}  // namespace zephyn
