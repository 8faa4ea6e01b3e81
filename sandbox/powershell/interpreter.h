// Runs parsed PowerShell: values, variables, pipelines, PowerShell's three kinds of error and the -ErrorAction and
// $ErrorActionPreference that govern them. The cmdlets themselves are in cmdlets.h. One session per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sandbox/faults.h"
#include "sandbox/machine/firewall.h"
#include "sandbox/machine/scheduled_tasks.h"
#include "sandbox/powershell/parser.h"

namespace zephyn::sandbox::powershell {

struct Object;
struct Value;
using Items = std::vector<Value>;

/// A member of a .NET enum, as the CIM cmdlets hand them out: `NetworkCategory` Public is 0. PowerShell prints its
/// name, reads it as true only when its number is not 0, and compares it with a name or a number by converting that
/// to the enum.
struct EnumValue {
    std::string type;
    /// The member's name; for flags, the names joined by ", " as .NET prints them.
    std::string name;
    std::int64_t number = 0;

    bool operator==(const EnumValue&) const = default;
};

struct Value {
    std::variant<std::monostate, bool, std::int64_t, std::string, std::shared_ptr<const Items>,
                 std::shared_ptr<const Object>, NodePtr, EnumValue>
        data;

    Value() = default;
    Value(bool b) : data{b} {}
    Value(std::int64_t n) : data{n} {}
    Value(std::string s) : data{std::move(s)} {}
    Value(Items items) : data{std::make_shared<const Items>(std::move(items))} {}
    Value(std::shared_ptr<const Object> object) : data{std::move(object)} {}
    Value(EnumValue member) : data{std::move(member)} {}
    static Value block(NodePtr statements) {
        Value value;
        value.data = std::move(statements);
        return value;
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(data); }
    const Items* array() const;
    const Object* object() const;
    const Node* script_block() const;
    const EnumValue* enum_member() const { return std::get_if<EnumValue>(&data); }

    /// As PowerShell turns it into text: True, 12, the elements joined by blanks.
    std::string text() const;
    bool truthy() const;
    /// The value as a list: the elements of an array, nothing for null, else itself.
    Items enumerate() const;
};

struct Object {
    /// "MSFT_NetFirewallRule", "MSFT_NetAdapter", "ErrorRecord", …
    std::string type;
    std::vector<std::pair<std::string, Value>> properties;

    /// Letter case ignored; null when there is none.
    Value get(std::string_view name) const;
};

/// A PowerShell error that has become an exception. A script-terminating one ends the script unless a try catches
/// it; a statement-terminating one ends only its statement.
struct PsError : std::runtime_error {
    PsError(const std::string& message, bool ends_script)
        : std::runtime_error{message}, script_terminating{ends_script} {}
    bool script_terminating;
};

/// `exit`, on its way out of the script, with what the statements that it ends wrote before it.
struct ExitRequest {
    int code;
    std::vector<Value> output;
};

/// The process was killed under the script.
struct Killed {};

/// What a session works on, and where it writes.
struct Host {
    Firewall& firewall;
    ScheduledTasks& scheduled_tasks;
    Faults& faults;
    Clock& clock;
    std::stop_token killed;
    std::function<void(const std::string& line)> out;
    std::function<void(const std::string& message)> error;
};

class Session;

/// One call of a cmdlet, with its arguments bound.
struct Invocation {
    std::string name;
    std::string source;
    /// By the parameter's own spelling.
    std::map<std::string, Value> named;
    Items positional;
    Items input;
    Session& session;
    /// Whether the cmdlet wrote an error of its own, which makes its pipeline's $? false.
    bool failed = false;

    bool has(const std::string& parameter) const { return named.contains(parameter); }
    Value get(const std::string& parameter) const;
    /// A non-terminating error, which -ErrorAction or $ErrorActionPreference silence, show or turn into a
    /// terminating one.
    void error(const std::string& message);
    Items run_block(const Value& block, const Value& item);
    Host& host();
};

struct Cmdlet {
    /// In its own spelling: "Get-NetFirewallRule".
    std::string name;
    /// The named parameters besides -ErrorAction, in their own spelling.
    std::vector<std::string> parameters;
    /// How many positional arguments it takes.
    std::size_t positional = 0;
    /// Whether input through the pipeline is welcome.
    bool takes_input = false;
    std::function<Items(Invocation&)> body;
    /// The parameter that a positional argument binds to, where it is one parameter: Get-Service's Name.
    std::string positional_parameter = {};
    /// Other names of parameters, and the parameter that each stands for: Set-NetFirewallProfile's -Profile is -Name.
    std::vector<std::pair<std::string, std::string>> aliases = {};
    /// Whether its work is done for each object piped in, as a CIM cmdlet's is: after a pipe that brings nothing,
    /// it does nothing at all.
    bool per_input = false;
    /// Whether it asks before it does anything (ConfirmImpact High, as Remove-NetRoute's is): unless -Confirm:$false,
    /// a non-interactive PowerShell refuses the call before any work, and the whole command fails.
    bool asks_first = false;
};

/// Runs a cmdlet whose arguments are bound: records the call where it changes the machine, lets a fault strike, then
/// runs the body. The interpreter's pipelines call it, and so do the stand-ins that real PowerShell binds for.
Items call_cmdlet(const Cmdlet& cmdlet, Invocation& invocation);
/// A call that changes the machine as the firewall records it: the cmdlet, then its bound parameters but the common
/// ones, by name, then the identities of what came through the pipeline.
std::string describe_call(const Invocation& invocation);

class Session {
public:
    friend Items call_cmdlet(const Cmdlet& cmdlet, Invocation& invocation);

    explicit Session(Host& host);

    struct Outcome {
        /// A script-terminating error ended it.
        bool terminated = false;
        /// Whether the last statement succeeded: PowerShell's $?.
        bool last_succeeded = true;
        /// Set by `exit`.
        std::optional<int> exit_code;
    };

    /// Runs a parsed script in this session; variables stay for the next one. Throws Killed.
    Outcome run(const Node& script);

    Host& host() { return _host; }
    Value variable(const std::string& name) const;

private:
    friend struct Invocation;

    Items _statements(const Node& node);
    /// Keeps what came before an error in `output`.
    void _statements(const Node& node, Items& output);
    Items _statement(const Node& node);
    Items _pipeline(const Node& node);
    /// Whether the command is a cmdlet whose work is done per object piped in.
    bool _takes_input_only(const Node& node) const;
    /// Sets `failed` when the command wrote an error of its own.
    Items _command(const Node& node, Items input, bool& failed);
    Value _evaluate(const Node& node);
    Value _binary(const Node& node);

    Host& _host;
    std::map<std::string, Cmdlet> _cmdlets;
    std::map<std::string, Value> _variables;
    int _try_depth = 0;
    bool _last_succeeded = true;
};

/// The variable names and cmdlet names are kept in lower case, as PowerShell ignores their case.
std::map<std::string, Cmdlet> standard_cmdlets();

}  // namespace zephyn::sandbox::powershell
