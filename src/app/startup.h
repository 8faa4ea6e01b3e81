// The process's start-up sequence. Main thread only.
#pragma once

namespace zephyn {

/// Runs the program: once per user session, with its UI loop on a large-stack thread of its own. Returns the
/// process's exit status.
int run(int argc, char** argv);

}  // namespace zephyn
