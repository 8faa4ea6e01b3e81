#include "core/desktop/version_check.h"

#include <algorithm>
#include <stdexcept>

#include "config/settings.h"
#include "platform/programs.h"
#include "support/log.h"
#include "support/text.h"
#include "support/web_address.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.version_check"};

/// The parsed reply, whatever JSON value it is, or nothing.
std::optional<Json> fetch_manifest(ProcessRunner& runner, const std::string& url) {
    try {
        const Arguments command{platform::system_program("curl.exe"), "-q", "-s", "--max-time",
                                std::to_string(FETCH_TIMEOUT_S),      url};
        const ProcessResult result = runner.run(command, std::chrono::seconds{FETCH_TIMEOUT_S + 2});
        if (!result.exited()) throw std::runtime_error{result.failure};
        const std::string out = valid_utf8(result.out);
        if (result.exit_code != 0 || out.empty()) return std::nullopt;
        std::optional<Json> manifest = parse_json(out);
        if (!manifest) throw std::runtime_error{"The manifest is not JSON"};
        return manifest;
    } catch (const std::exception&) {
        logger.log(LogLevel::debug, "version_check: manifest fetch failed", std::current_exception());
        return std::nullopt;
    }
}

/// A missing value reads as empty.
std::string text_at(const Json& manifest, std::string_view key) {
    return as_text(member(manifest, key));
}

}  // namespace

std::string manifest_url() {
    return std::string{SUPABASE_URL} + "/storage/v1/object/public/downloads/version.json";
}

std::string default_download_url() {
    return std::string{ZEPHYN_SITE_BASE} + "/download";
}

std::vector<std::uint64_t> parse_version(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    std::string run;
    const auto close_run = [&] {
        if (run.empty()) return;
        const std::string_view digits =
            std::string_view{run}.substr(std::min(run.find_first_not_of('0'), run.size() - 1));
        constexpr std::string_view LARGEST = "18446744073709551615";
        if (digits.size() > LARGEST.size() || (digits.size() == LARGEST.size() && digits > LARGEST)) {
            throw std::out_of_range{"A version number is too big"};
        }
        numbers.push_back(std::stoull(std::string{digits}));
        run.clear();
    };
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            run += c;
            continue;
        }
        close_run();
        if (c != '.') break;
    }
    close_run();
    return numbers;
}

int compare_versions(std::string_view a, std::string_view b) {
    const std::vector<std::uint64_t> left = parse_version(a);
    const std::vector<std::uint64_t> right = parse_version(b);
    for (std::size_t at = 0; at < std::max(left.size(), right.size()); ++at) {
        const std::uint64_t x = at < left.size() ? left[at] : 0;
        const std::uint64_t y = at < right.size() ? right[at] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateInfo> check_for_update(ProcessRunner& runner, const std::string& current_version,
                                           const std::string& lang, const std::string& url) {
    const std::optional<Json> manifest = fetch_manifest(runner, url);
    if (!manifest || !truth(*manifest)) return std::nullopt;
    try {
        if (!manifest->is_object()) throw std::runtime_error{"The manifest is not an object"};
        const std::string latest = trim(text_at(*manifest, "latest"));
        const std::string min_supported = trim(text_at(*manifest, "min_supported"));
        if (latest.empty() || compare_versions(current_version, latest) != -1) return std::nullopt;
        const bool is_critical = truth(member(*manifest, "critical")) ||
                                 (!min_supported.empty() && compare_versions(current_version, min_supported) == -1);
        const Json& own_notes = member(*manifest, "notes_" + lang);
        const Json& notes = truth(own_notes) ? own_notes : member(*manifest, "notes_en");
        // The address ends up opened by the shell, with the program's rights: only a web page may pass.
        std::string download = text_at(*manifest, "url");
        if (!is_web_address(download)) download = default_download_url();
        return UpdateInfo{
            .update_available = true,
            .is_critical = is_critical,
            .latest = latest,
            .current = current_version,
            .url = download,
            .changelog = text_at(*manifest, "changelog"),
            .notes = truth(notes) ? as_text(notes) : "",
        };
    } catch (const std::exception&) {
        logger.log(LogLevel::debug, "version_check: manifest parse failed", std::current_exception());
        return std::nullopt;
    }
}

}  // namespace zephyn
