// The sandbox's demo user as the tests of the controller find it: signed in, with programs on the machine's disk.
// Any thread may call these.
#pragma once

#include <string>

#include "sandbox/world.h"
#include "support/files.h"

namespace zephyn {

/// Signs the demo account in at the world's authentication service, as the client does, and gives its access token.
std::string demo_access_token(sandbox::World& world);

/// A program file under `disk`/Programs, made with its folders; a split list names it by the path this gives.
std::string program_file(const fs::path& disk, const std::string& relative);

}  // namespace zephyn
