// The log. Until start-up has given it somewhere to write, records are dropped. Any thread.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace spdlog::sinks {
class sink;
}

namespace zephyn {

enum class LogLevel { debug, info, warning, error, critical };

/// A module's name in the log: `constexpr Logger logger{"core.kill_switch"};`
class Logger {
public:
    explicit constexpr Logger(std::string_view name) : _name{name} {}

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        log(LogLevel::debug, fmt::format(format, std::forward<Args>(args)...));
    }

    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        log(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
    }

    template <typename... Args>
    void warning(fmt::format_string<Args...> format, Args&&... args) const {
        log(LogLevel::warning, fmt::format(format, std::forward<Args>(args)...));
    }

    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        log(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
    }

    /// In a catch block: an error, with the caught exception on the line below.
    template <typename... Args>
    void exception(fmt::format_string<Args...> format, Args&&... args) const {
        log(LogLevel::error, fmt::format(format, std::forward<Args>(args)...), std::current_exception());
    }

    /// Runs a step that may fail without stopping its caller; what it throws is logged below `complaint`.
    template <typename Step>
    bool attempt(std::string_view complaint, Step&& step) const {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const std::exception&) {
            exception("{}", complaint);
            return false;
        }
    }

    void log(LogLevel level, std::string_view message, std::exception_ptr failure = nullptr) const;

private:
    std::string_view _name;
};

using LogSink = std::shared_ptr<spdlog::sinks::sink>;

/// Appends to a file. Throws FileError when it cannot be opened.
LogSink file_log_sink(const std::filesystem::path& path);
LogSink stderr_log_sink();

/// From now on, records of the level named ("INFO") and above go to these sinks.
void configure_log(std::vector<LogSink> sinks, std::string_view level_name);

}  // namespace zephyn
