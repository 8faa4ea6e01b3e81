#include "support/log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <mutex>

#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include "support/failure.h"
#include "support/files.h"
#include "support/redaction.h"

namespace zephyn {
namespace {

// In the order of LogLevel, which is spdlog's order from "debug" on.
constexpr std::array<std::string_view, 5> LEVEL_NAMES{"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"};

class LevelName final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& record, const std::tm&, spdlog::memory_buf_t& line) override {
        fmt::format_to(std::back_inserter(line), "{:<7}", LEVEL_NAMES.at(record.level - spdlog::level::debug));
    }

    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

std::unique_ptr<spdlog::formatter> line_format() {
    // The streams are in text mode, so each system gets its own line end.
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    formatter->add_flag<LevelName>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e | %* | %n | %v");
    return formatter;
}

struct Destination {
    std::mutex mutex;
    std::vector<LogSink> sinks;
    LogLevel level = LogLevel::info;
};

Destination& destination() {
    static auto* const instance = new Destination;
    return *instance;
}

/// Appends each record to a file of its own opening (spdlog's file sink takes a narrow name, which on Windows cannot
/// spell every user's folder); the destination's lock orders the writes.
class FileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit FileSink(const std::filesystem::path& path) : _file{open_log_file(path)} {}

protected:
    void sink_it_(const spdlog::details::log_msg& record) override {
        spdlog::memory_buf_t line;
        formatter_->format(record, line);
        std::fwrite(line.data(), 1, line.size(), _file.get());
    }
    void flush_() override { std::fflush(_file.get()); }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> _file;
};

}  // namespace

void Logger::log(LogLevel level, std::string_view message, std::exception_ptr failure) const {
    // Messages quote text from outside (split entries, regions, servers' errors): one with a line break of its own
    // would forge a record, or a line of whatever file the log was made to be. The one break is ours.
    const std::string text = failure
                                 ? fmt::format("{}\n{}", escaped_controls(message), escaped_controls(describe(failure)))
                                 : escaped_controls(message);
    const auto spdlog_level = static_cast<spdlog::level::level_enum>(spdlog::level::debug + static_cast<int>(level));

    const std::lock_guard lock{destination().mutex};
    if (level < destination().level) return;
    const spdlog::details::log_msg record{_name, spdlog_level, text};
    for (const LogSink& sink : destination().sinks) {
        sink->log(record);
        sink->flush();
    }
}

LogSink file_log_sink(const std::filesystem::path& path) {
    return std::make_shared<FileSink>(path);
}

LogSink stderr_log_sink() {
    return std::make_shared<spdlog::sinks::ostream_sink_st>(std::cerr);
}

void configure_log(std::vector<LogSink> sinks, std::string_view level_name) {
    for (const LogSink& sink : sinks) sink->set_formatter(line_format());
    const auto* const named = std::find(LEVEL_NAMES.begin(), LEVEL_NAMES.end(), level_name);

    const std::lock_guard lock{destination().mutex};
    destination().sinks = std::move(sinks);
    destination().level = named == LEVEL_NAMES.end() ? LogLevel::info : LogLevel(named - LEVEL_NAMES.begin());
}

}  // namespace zephyn
