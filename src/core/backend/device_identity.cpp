#include "core/backend/device_identity.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <array>
#include <stdexcept>

#include "config/processes.h"
#include "config/settings.h"
#include "platform/environment.h"
#include "platform/machine_identity.h"
#include "platform/programs.h"
#include "support/encoding.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.device_id"};

// Every build that must recognise the same machines carries the same salt.
constexpr std::string_view SALT = "zy7Q-dev1ce-K3p9";
static_assert(SALT.size() == 16);

constexpr Duration VOL_TIMEOUT = 5s;

std::exception_ptr failure_of(const std::string& reason) {
    return std::make_exception_ptr(std::runtime_error{reason});
}

}  // namespace

MachineReaders MachineReaders::of_this_machine() {
    return {.machine_guid = platform::machine_guid,
            .adapter_node = platform::adapter_node,
            .system_name = platform::system_name,
            .has_variable = [](const char* name) { return platform::path_variable(name).has_value(); }};
}

DeviceIdentity::DeviceIdentity(ProcessRunner& processes, MachineReaders readers)
    : _processes{processes}, _readers{std::move(readers)} {}

DeviceIdentity& get_device_identity() {
    static auto* const identity = new DeviceIdentity{get_process_runner()};
    return *identity;
}

std::string DeviceIdentity::device_id() {
    if (auto cached = _cached_device_id.get()) return *cached;
    // Two first calls at once both compute it; they read the same machine, so they store the same text.
    std::string id = hashed_device_id(raw_fingerprint());
    _cached_device_id.set(id);
    logger.info("device_id computed ({}…)", id.substr(0, 8));
    return id;
}

std::string DeviceIdentity::os_brand() const {
    return os_brand_for(_readers.system_name(), _readers.has_variable);
}

DeviceFields DeviceIdentity::fields() {
    DeviceFields fields;
    try {
        fields.device_id = device_id();
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the backend takes empty text as unknown
    }
    try {
        fields.os_brand = os_brand();
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    }
    try {
        fields.app_version = short_version(APP_VERSION);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    }
    return fields;
}

std::string DeviceIdentity::raw_fingerprint() {
    if (const auto guid = _machine_guid(); guid && !guid->empty()) return *guid + "|" + disk_serial().value_or("");
    return "node:" + std::to_string(_readers.adapter_node().value_or(0));
}

std::optional<std::string> DeviceIdentity::_machine_guid() const {
    try {
        return trim(_readers.machine_guid());
    } catch (const std::exception&) {
        logger.log(LogLevel::debug, "MachineGuid read failed", std::current_exception());
        return std::nullopt;
    }
}

std::optional<std::string> DeviceIdentity::disk_serial() {
    const ProcessResult result =
        _processes.run({platform::system_program("cmd.exe"), "/d", "/c", "vol", "C:"}, VOL_TIMEOUT);
    if (!result.exited()) {
        logger.log(LogLevel::debug, "disk serial read failed", failure_of(result.failure));
        return std::nullopt;
    }
    return serial_in_vol_output(console_text(result.out));
}

std::optional<std::string> serial_in_vol_output(std::string_view text) {
    for (const std::string& line : split_lines(text)) {
        if (contains(line, "Serial Number") || contains(line, "Número de Série")) {
            const auto words = split_words(line);
            if (words.empty()) return std::nullopt;
            return words.back();
        }
    }
    return std::nullopt;
}

std::string hashed_device_id(std::string_view raw_fingerprint) {
    const std::string salted = std::string{raw_fingerprint} + std::string{SALT};
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(salted.data(), static_cast<qsizetype>(salted.size())), QCryptographicHash::Sha256);
    return to_hex(std::string_view{digest.constData(), static_cast<std::size_t>(digest.size())}).substr(0, 32);
}

std::string os_brand_for(std::string_view system_name, const std::function<bool(const char* name)>& has_variable) {
    const std::string name = to_lower(system_name);
    if (name == "windows") return "windows";
    if (name == "darwin") return "macos";
    if (name == "linux") return has_variable("ANDROID_ROOT") || has_variable("ANDROID_DATA") ? "android" : "linux";
    return name.empty() ? "unknown" : name;
}

std::string short_version(std::string_view version) {
    const auto words = split_words(version);
    if (words.empty()) throw std::invalid_argument{"the version is blank"};
    return trim(words.front().substr(0, words.front().find('-')));
}

}  // namespace zephyn
