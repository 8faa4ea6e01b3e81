// Collects the log while it lives, and prints it when the test has failed.
#pragma once

#include <memory>
#include <string>

namespace zephyn {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    /// Every line so far, as the log file would hold it.
    std::string text() const;

private:
    class Sink;
    std::shared_ptr<Sink> _sink;
};

}  // namespace zephyn
