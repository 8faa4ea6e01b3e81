// The device identity that the backend asks for when a slot is allocated and when an unblock is requested: an
// opaque, stable identifier of the machine, the operating-system family and the client's short version. Only a
// salted, shortened hash of the machine's fingerprint leaves the machine; the fingerprint itself is never sent or
// logged. Blocking (the identifier may run "vol" for up to 5 s); any thread but the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/guarded.h"
#include "support/process.h"

namespace zephyn {

/// Where the fingerprint comes from. The defaults read this machine.
struct MachineReaders {
    /// Throws when there is none to read.
    std::function<std::string()> machine_guid;
    std::function<std::optional<std::uint64_t>()> adapter_node;
    std::function<std::string()> system_name;
    std::function<bool(const char* name)> has_variable;

    static MachineReaders of_this_machine();
};

/// The three members of a request body, each empty text when it could not be found.
struct DeviceFields {
    std::string device_id;
    std::string os_brand;
    std::string app_version;
};

/// One per process, shared by the clients that send it: the identifier is worked out once, when first needed.
class DeviceIdentity {
public:
    explicit DeviceIdentity(ProcessRunner& processes, MachineReaders readers = MachineReaders::of_this_machine());

    /// 32 lower-case hexadecimal characters.
    std::string device_id();
    /// "windows", "macos", "linux", "android", "unknown", or another system's own name in lower case.
    std::string os_brand() const;
    /// Never throws; what cannot be found is empty text, and the request still goes out.
    DeviceFields fields();

    /// The machine GUID, "|" and the volume serial of C:, or "node:" and an adapter's address in decimal.
    std::string raw_fingerprint();
    /// The volume serial that "vol C:" prints, or nothing.
    std::optional<std::string> disk_serial();

private:
    std::optional<std::string> _machine_guid() const;

    ProcessRunner& _processes;
    const MachineReaders _readers;
    Guarded<std::optional<std::string>> _cached_device_id;
};

/// The process's own, which reads this machine and runs "vol" through the real processes. Never destroyed.
DeviceIdentity& get_device_identity();

/// The last word of the first line of "vol" output that names the serial number, in English or Portuguese.
std::optional<std::string> serial_in_vol_output(std::string_view text);
/// The first 32 hexadecimal characters of the SHA-256 of the fingerprint followed by the salt.
std::string hashed_device_id(std::string_view raw_fingerprint);
std::string os_brand_for(std::string_view system_name, const std::function<bool(const char* name)>& has_variable);
/// "0.2.11" of "0.2.11-beta build 7". Throws std::invalid_argument for a blank version.
std::string short_version(std::string_view version);

}  // namespace zephyn
