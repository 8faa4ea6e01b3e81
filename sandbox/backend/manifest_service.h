// The update manifest "version.json", a public object of the backend's storage read without any key. It starts out
// naming the program's own version, so that nothing is new. Any thread.
#pragma once

#include <string>

#include "sandbox/internet/internet.h"
#include "support/guarded.h"

namespace zephyn::sandbox {

class ManifestService {
public:
    explicit ManifestService(Internet& internet);

    /// The object's body from now on, which need not be JSON.
    void publish(std::string body);

private:
    Guarded<std::string> _body;
};

}  // namespace zephyn::sandbox
