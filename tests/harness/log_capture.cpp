#include "tests/harness/log_capture.h"

#include <iostream>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "support/guarded.h"
#include "support/log.h"

namespace zephyn {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    Guarded<std::string> lines;

private:
    void sink_it_(const spdlog::details::log_msg& record) override {
        spdlog::memory_buf_t line;
        formatter_->format(record, line);
        lines.with([&](std::string& text) { text.append(line.data(), line.size()); });
    }

    void flush_() override {}
};

LogCapture::LogCapture() : _sink{std::make_shared<Sink>()} {
    configure_log({_sink}, "DEBUG");
}

LogCapture::~LogCapture() {
    configure_log({}, "INFO");
    if (testing::Test::HasFailure()) std::cout << "--- log ---\n" << text();
}

std::string LogCapture::text() const {
    return _sink->lines.get();
}

}  // namespace zephyn
