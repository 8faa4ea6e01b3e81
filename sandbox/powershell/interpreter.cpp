#include "sandbox/powershell/interpreter.h"

#include <fmt/format.h>

#include "sandbox/powershell/wildcard.h"
#include "support/encoding.h"
#include "support/text.h"

namespace zephyn::sandbox::powershell {
namespace {

using Kind = Node::Kind;

const std::vector<std::string> ERROR_ACTIONS{"SilentlyContinue", "Ignore", "Continue", "Stop"};

/// Whether running the node runs a command anywhere in it.
bool runs_command(const Node& node) {
    if (node.kind == Kind::command) return true;
    return std::any_of(node.children.begin(), node.children.end(),
                       [](const NodePtr& child) { return child && runs_command(*child); });
}

Value collapse(Items items) {
    if (items.empty()) return {};
    if (items.size() == 1) return std::move(items.front());
    return Value{std::move(items)};
}

std::optional<std::int64_t> as_number(const Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value.data)) return *number;
    if (const EnumValue* member = value.enum_member()) return member->number;
    if (const auto* text = std::get_if<std::string>(&value.data)) return parse_integer(*text);
    return std::nullopt;
}

/// An enum on the left converts the right to its type: a name (letter case ignored) or a number. What does not
/// convert is not equal; $false is 0, and so it is not the member False of `Enabled`, whose number is 2.
bool enum_equals(const EnumValue& left, const Value& right) {
    if (const auto* text = std::get_if<std::string>(&right.data)) {
        if (const auto number = parse_integer(*text)) return *number == left.number;
        return equal_ignoring_case(trim(*text), left.name);
    }
    if (const auto* b = std::get_if<bool>(&right.data)) return left.number == (*b ? 1 : 0);
    const auto number = as_number(right);
    return number && *number == left.number;
}

bool equals(const Value& left, const Value& right) {
    if (left.is_null() || right.is_null()) return left.is_null() && right.is_null();
    if (const EnumValue* member = left.enum_member()) return enum_equals(*member, right);
    if (std::holds_alternative<std::int64_t>(left.data)) return as_number(right) == as_number(left);
    if (std::holds_alternative<bool>(left.data)) return left.truthy() == right.truthy();
    return equal_ignoring_case(left.text(), right.text());
}

bool like(const Value& left, const Value& right) {
    try {
        return wildcard_match(right.text(), left.text());
    } catch (const WildcardError& error) {
        throw PsError{error.what(), false};
    }
}

std::string canonical_error_action(const Value& value) {
    for (const std::string& action : ERROR_ACTIONS) {
        if (equal_ignoring_case(action, value.text())) return action;
    }
    throw PsError{fmt::format("Cannot bind parameter 'ErrorAction'. Cannot convert value \"{}\" to type "
                              "\"System.Management.Automation.ActionPreference\".",
                              value.text()),
                  false};
}

/// A type's name as PowerShell finds it: "System." may be left out, and letter case does not count.
std::string type_key(const std::string& written) {
    const std::string lower = to_lower(written);
    return lower.starts_with("system.") ? lower.substr(7) : lower;
}

constexpr std::string_view UTF8_ENCODING = "System.Text.UTF8Encoding";

/// The .NET members that our scripts call, to carry names across the pipe as ASCII: [Text.Encoding]::UTF8,
/// its GetBytes and [Convert]::ToBase64String. Anything else is refused as PowerShell refuses an unknown one.
Value static_member(const Node& node) {
    const std::string& type = node.children.at(0)->text;
    if (type_key(type) == "text.encoding" && equal_ignoring_case(node.text, "UTF8")) {
        return std::make_shared<const Object>(Object{std::string{UTF8_ENCODING}, {}});
    }
    if (type_key(type) != "convert" && type_key(type) != "text.encoding")
        throw PsError{fmt::format("Unable to find type [{}].", type), true};
    return {};
}

Value invoke(const Node& method, const Value& target, const Items& arguments) {
    const auto refuse = [&](const std::string& type) {
        return PsError{fmt::format("Method invocation failed because [{}] does not contain a method named '{}'.", type,
                                   method.text),
                       false};
    };
    if (method.kind == Node::Kind::static_member) {
        const std::string& type = method.children.at(0)->text;
        if (type_key(type) != "convert" || !equal_ignoring_case(method.text, "ToBase64String") || arguments.size() != 1)
            throw refuse(type);
        std::string bytes;
        for (const Value& item : arguments.front().enumerate()) {
            const auto* number = std::get_if<std::int64_t>(&item.data);
            if (!number || *number < 0 || *number > 255)
                throw PsError{"Cannot convert the argument to type \"System.Byte[]\".", false};
            bytes += static_cast<char>(*number);
        }
        return to_base64(bytes);
    }
    const Object* object = target.object();
    if (!object || object->type != UTF8_ENCODING || !equal_ignoring_case(method.text, "GetBytes") ||
        arguments.size() != 1) {
        if (target.is_null()) throw PsError{"You cannot call a method on a null-valued expression.", false};
        throw refuse(object ? object->type : "System.Object");
    }
    Items bytes;
    for (const char c : arguments.front().text())
        bytes.emplace_back(static_cast<std::int64_t>(static_cast<unsigned char>(c)));
    return Value{std::move(bytes)};
}

}  // namespace

const Items* Value::array() const {
    const auto* items = std::get_if<std::shared_ptr<const Items>>(&data);
    return items ? items->get() : nullptr;
}

const Object* Value::object() const {
    const auto* object = std::get_if<std::shared_ptr<const Object>>(&data);
    return object ? object->get() : nullptr;
}

const Node* Value::script_block() const {
    const auto* block = std::get_if<NodePtr>(&data);
    return block ? block->get() : nullptr;
}

std::string Value::text() const {
    return std::visit(
        [this](const auto& held) -> std::string {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<Held, bool>) {
                return held ? "True" : "False";
            } else if constexpr (std::is_same_v<Held, std::int64_t>) {
                return std::to_string(held);
            } else if constexpr (std::is_same_v<Held, std::string>) {
                return held;
            } else if constexpr (std::is_same_v<Held, std::shared_ptr<const Items>>) {
                std::vector<std::string> pieces;
                for (const Value& item : *held) pieces.push_back(item.text());
                return join(pieces, " ");
            } else if constexpr (std::is_same_v<Held, std::shared_ptr<const Object>>) {
                return held->type;
            } else if constexpr (std::is_same_v<Held, EnumValue>) {
                return held.name;
            } else {
                (void)this;
                return {};
            }
        },
        data);
}

bool Value::truthy() const {
    if (is_null()) return false;
    if (const auto* b = std::get_if<bool>(&data)) return *b;
    if (const auto* n = std::get_if<std::int64_t>(&data)) return *n != 0;
    if (const EnumValue* member = enum_member()) return member->number != 0;
    if (const auto* s = std::get_if<std::string>(&data)) return !s->empty();
    if (const Items* items = array()) {
        if (items->empty()) return false;
        return items->size() > 1 || items->front().truthy();
    }
    return true;
}

Items Value::enumerate() const {
    if (is_null()) return {};
    if (const Items* items = array()) return *items;
    return {*this};
}

Value Object::get(std::string_view name) const {
    for (const auto& [key, value] : properties) {
        if (equal_ignoring_case(key, name)) return value;
    }
    return {};
}

Value Invocation::get(const std::string& parameter) const {
    const auto found = named.find(parameter);
    return found == named.end() ? Value{} : found->second;
}

void Invocation::error(const std::string& message) {
    failed = true;
    const Value chosen = has("ErrorAction") ? get("ErrorAction") : session.variable("ErrorActionPreference");
    const std::string action = chosen.is_null() ? "Continue" : canonical_error_action(chosen);
    if (action == "Stop") throw PsError{message, true};
    if (action == "Continue") session._host.error(message);
}

Items Invocation::run_block(const Value& block, const Value& item) {
    const Node* statements = block.script_block();
    if (!statements)
        throw PsError{fmt::format("Cannot bind parameter of '{}': a script block is needed.", name), false};
    Value saved = session.variable("_");
    session._variables["_"] = item;
    Items output;
    try {
        output = session._statements(*statements);
    } catch (...) {
        session._variables["_"] = saved;
        throw;
    }
    session._variables["_"] = saved;
    return output;
}

Host& Invocation::host() {
    return session._host;
}

Session::Session(Host& host) : _host{host}, _cmdlets{standard_cmdlets()} {}

Value Session::variable(const std::string& name) const {
    const std::string key = to_lower(name);
    if (key == "true") return true;
    if (key == "false") return false;
    if (key == "null") return {};
    if (key == "?") return _last_succeeded;
    const auto found = _variables.find(key);
    return found == _variables.end() ? Value{} : found->second;
}

Session::Outcome Session::run(const Node& script) {
    Outcome outcome;
    for (const NodePtr& statement : script.children) {
        try {
            for (const Value& item : _statement(*statement)) {
                for (const Value& each : item.enumerate()) _host.out(each.text());
            }
            outcome.last_succeeded = _last_succeeded;
        } catch (const PsError& error) {
            // A statement that ends in an error (a refused binding, a thrown one) leaves $? false for the next.
            _host.error(error.what());
            _last_succeeded = false;
            outcome.last_succeeded = false;
            const Value preference = variable("ErrorActionPreference");
            if (error.script_terminating || equal_ignoring_case(preference.text(), "Stop")) {
                outcome.terminated = true;
                return outcome;
            }
        } catch (const ExitRequest& request) {
            for (const Value& item : request.output) {
                for (const Value& each : item.enumerate()) _host.out(each.text());
            }
            outcome.exit_code = request.code;
            return outcome;
        }
    }
    return outcome;
}

Items Session::_statements(const Node& node) {
    Items output;
    _statements(node, output);
    return output;
}

void Session::_statements(const Node& node, Items& output) {
    for (const NodePtr& statement : node.children) {
        try {
            Items items = _statement(*statement);
            output.insert(output.end(), items.begin(), items.end());
        } catch (const PsError& error) {
            const bool stop = equal_ignoring_case(variable("ErrorActionPreference").text(), "Stop");
            if (error.script_terminating || _try_depth > 0 || stop) throw;
            _host.error(error.what());
            _last_succeeded = false;
        } catch (ExitRequest& request) {
            request.output.insert(request.output.begin(), output.begin(), output.end());
            throw;
        }
    }
}

Items Session::_statement(const Node& node) {
    if (_host.killed.stop_requested()) throw Killed{};
    switch (node.kind) {
        case Kind::assignment: {
            Value value = collapse(_pipeline(*node.children.at(0)));
            _variables[to_lower(node.text)] = std::move(value);
            return {};
        }
        case Kind::if_statement: {
            const std::size_t pairs = node.children.size() / 2;
            // A condition that runs a command leaves $? true, whatever the command did; one that runs none leaves it
            // as it was: in PowerShell 7.6 `G; if (G) {}` ends with $? true, `G; if ($r) {}` and `G; if ($null -eq
            // $r) {}` with it false, where G fails.
            for (std::size_t i = 0; i < pairs; ++i) {
                const bool before = _last_succeeded;
                const bool met = collapse(_pipeline(*node.children[2 * i])).truthy();
                _last_succeeded = runs_command(*node.children[2 * i]) || before;
                if (met) return _statements(*node.children[2 * i + 1]);
            }
            if (node.text == "else") return _statements(*node.children.back());
            return {};
        }
        case Kind::foreach_statement: {
            Items output;
            // The collection does not reset $?, though what fails in it sets it.
            const bool before = _last_succeeded;
            const Value collection = collapse(_pipeline(*node.children.at(0)));
            _last_succeeded = before && _last_succeeded;
            for (const Value& item : collection.enumerate()) {
                _variables[to_lower(node.text)] = item;
                _statements(*node.children.at(1), output);
            }
            return output;
        }
        case Kind::try_statement: {
            // What the try block wrote before it failed has been written all the same.
            Items output;
            ++_try_depth;
            try {
                _statements(*node.children.at(0), output);
                --_try_depth;
                return output;
            } catch (const PsError& error) {
                --_try_depth;
                auto exception = std::make_shared<const Object>(
                    Object{"System.Exception", {{"Message", std::string{error.what()}}}});
                auto record = std::make_shared<const Object>(Object{"ErrorRecord", {{"Exception", exception}}});
                try {
                    Items caught =
                        Invocation{"catch", {}, {}, {}, {}, *this}.run_block(Value::block(node.children.at(1)), record);
                    output.insert(output.end(), caught.begin(), caught.end());
                } catch (ExitRequest& request) {
                    request.output.insert(request.output.begin(), output.begin(), output.end());
                    throw;
                }
                return output;
            } catch (...) {
                --_try_depth;
                throw;
            }
        }
        case Kind::pipeline: return _pipeline(node);
        default: throw PsError{"unsupported statement", false};
    }
}

Items Session::_pipeline(const Node& node) {
    if (node.children.size() == 1 && node.children.front()->kind != Kind::command) {
        // An expression statement sets $? true once evaluated, whatever failed inside it (`@(G).Count`, `-not (G)`,
        // `[int](G)`), but for a group, sub-expression or array expression alone, which passes on what its own
        // statements left (`(G)`, `$(G)`, `@(G)` stay false).
        const Node& element = *node.children.front();
        const Value value = _evaluate(element);
        if (element.kind != Kind::group && element.kind != Kind::array_expression) _last_succeeded = true;
        return value.array() ? *value.array() : Items{value};
    }
    // A pipeline of commands fails when one of its own commands wrote an error; what failed in an argument, in the
    // expression that feeds it or in a script block that a command runs does not count (`@(G) | Out-Null` and
    // `1 | ForEach-Object { G }` end with $? true).
    bool failed = false;
    Items items;
    bool first = true;
    for (const NodePtr& element : node.children) {
        if (element->kind == Kind::command) {
            bool own = false;
            if (!first && items.empty() && _takes_input_only(*element)) continue;
            items = _command(*element, first ? Items{} : std::move(items), own);
            failed = failed || own;
        } else {
            const Value value = _evaluate(*element);
            items = value.array() ? *value.array() : Items{value};
        }
        first = false;
    }
    _last_succeeded = !failed;
    return items;
}

bool Session::_takes_input_only(const Node& node) const {
    const auto found = _cmdlets.find(to_lower(node.text));
    return found != _cmdlets.end() && found->second.per_input;
}

Items Session::_command(const Node& node, Items input, bool& failed) {
    const std::string key = to_lower(node.text);
    if (key == "exit") {
        int code = 0;
        if (!node.arguments.empty() && node.arguments.front().value) {
            code = static_cast<int>(as_number(_evaluate(*node.arguments.front().value)).value_or(0));
        }
        throw ExitRequest{code};
    }
    const auto found = _cmdlets.find(key);
    if (found == _cmdlets.end()) {
        throw PsError{fmt::format("The term '{}' is not recognized as the name of a cmdlet, function, script file, or "
                                  "operable program.",
                                  node.text),
                      false};
    }
    const Cmdlet& cmdlet = found->second;
    const std::string& canonical = cmdlet.name;
    Invocation invocation{canonical, node.source, {}, {}, std::move(input), *this};
    for (const Argument& argument : node.arguments) {
        Value value = argument.value ? _evaluate(*argument.value) : Value{true};
        if (argument.parameter.empty() && !cmdlet.positional_parameter.empty() && invocation.positional.empty() &&
            !invocation.named.contains(cmdlet.positional_parameter)) {
            invocation.named.emplace(cmdlet.positional_parameter, std::move(value));
            continue;
        }
        if (argument.parameter.empty()) {
            if (invocation.positional.size() >= cmdlet.positional) {
                throw PsError{
                    fmt::format("A positional parameter cannot be found that accepts argument '{}'.", value.text()),
                    false};
            }
            invocation.positional.push_back(std::move(value));
            continue;
        }
        std::string spelling;
        if (equal_ignoring_case(argument.parameter, "ErrorAction")) {
            spelling = "ErrorAction";
            value = canonical_error_action(value);
        }
        for (const std::string& parameter : cmdlet.parameters) {
            if (equal_ignoring_case(parameter, argument.parameter)) spelling = parameter;
        }
        for (const auto& [alias, parameter] : cmdlet.aliases) {
            if (equal_ignoring_case(alias, argument.parameter)) spelling = parameter;
        }
        if (spelling.empty()) {
            throw PsError{
                fmt::format("A parameter cannot be found that matches parameter name '{}'.", argument.parameter),
                false};
        }
        if (invocation.named.contains(spelling)) {
            throw PsError{
                fmt::format("Cannot bind parameter because parameter '{}' is specified more than once.", spelling),
                false};
        }
        if (!argument.value) throw PsError{fmt::format("Missing an argument for parameter '{}'.", spelling), false};
        invocation.named.emplace(spelling, std::move(value));
    }
    if (!invocation.input.empty() && !cmdlet.takes_input) {
        throw PsError{
            fmt::format("The input object cannot be bound to any parameters for the command '{}'.", canonical), false};
    }

    Items output = call_cmdlet(cmdlet, invocation);
    failed = invocation.failed;
    return output;
}

namespace {

/// What stands for an object that came through the pipeline: its Name, else all its values.
std::string identity(const Value& value) {
    const Object* object = value.object();
    if (!object) return value.text();
    if (const Value name = object->get("Name"); !name.is_null()) return name.text();
    std::vector<std::string> values;
    for (const auto& [key, each] : object->properties) values.push_back(key + ":" + each.text());
    return join(values, "/");
}

}  // namespace

std::string describe_call(const Invocation& invocation) {
    std::string text = invocation.name;
    for (const auto& [parameter, value] : invocation.named) {
        if (parameter == "ErrorAction") continue;
        std::vector<std::string> items;
        for (const Value& item : value.enumerate()) items.push_back(item.text());
        text += fmt::format(" -{}={}", parameter, join(items, ", "));
    }
    for (const Value& value : invocation.positional) text += " " + value.text();
    if (!invocation.input.empty()) {
        std::vector<std::string> ids;
        for (const Value& item : invocation.input) ids.push_back(identity(item));
        text += " <- " + join(ids, ", ");
    }
    return text;
}

Items call_cmdlet(const Cmdlet& cmdlet, Invocation& invocation) {
    Host& host = invocation.session._host;
    const std::string name = invocation.name;
    static const std::vector<std::string_view> CHANGING{"New-NetFirewallRule",    "Set-NetFirewallRule",
                                                        "Remove-NetFirewallRule", "Set-NetFirewallProfile",
                                                        "Remove-NetRoute",        "Start-Service"};
    if (cmdlet.asks_first && (!invocation.has("Confirm") || invocation.get("Confirm").truthy())) {
        throw PsError{"PowerShell is in NonInteractive mode. Read and Prompt functionality is not available.", false};
    }
    if (std::find(CHANGING.begin(), CHANGING.end(), name) != CHANGING.end()) {
        host.firewall.record_call(describe_call(invocation));
    }
    if (const auto fault = host.faults.strike(name, invocation.source)) {
        if (fault->on_hit) fault->on_hit();
        if (!host.clock.sleep(fault->delay, host.killed)) throw Killed{};
        switch (fault->kind) {
            case Fault::Kind::none: break;
            case Fault::Kind::absent:
                throw PsError{fmt::format("The term '{}' is not recognized as the name of a cmdlet.", name), false};
            case Fault::Kind::stall: host.clock.sleep(FOREVER, host.killed); throw Killed{};
            case Fault::Kind::fail: {
                if (fault->after_work) cmdlet.body(invocation);
                invocation.error(fmt::format("{} : {}", name, fault->answer()));
                return {};
            }
            case Fault::Kind::rubbish: {
                if (fault->after_work) cmdlet.body(invocation);
                return {Value{fault->answer()}};
            }
        }
    }
    return cmdlet.body(invocation);
}

Value Session::_evaluate(const Node& node) {
    switch (node.kind) {
        case Kind::string:
        case Kind::word: return node.text;
        case Kind::number: return *parse_integer(node.text);
        case Kind::variable: return variable(node.text);
        case Kind::group: {
            const Node& inner = *node.children.at(0);
            return collapse(inner.kind == Kind::statements ? _statements(inner) : _pipeline(inner));
        }
        case Kind::array_expression: {
            Items flat;
            for (const Value& item : _statements(*node.children.at(0))) {
                for (const Value& each : item.enumerate()) flat.push_back(each);
            }
            return Value{std::move(flat)};
        }
        case Kind::array: {
            Items items;
            for (const NodePtr& child : node.children) items.push_back(_evaluate(*child));
            return Value{std::move(items)};
        }
        case Kind::script_block: return Value::block(node.children.at(0));
        case Kind::member: {
            const Value target = _evaluate(*node.children.at(0));
            const bool count = equal_ignoring_case(node.text, "Count") || equal_ignoring_case(node.text, "Length");
            if (const Items* items = target.array()) {
                if (count) return static_cast<std::int64_t>(items->size());
                Items values;
                for (const Value& item : *items) {
                    if (const Object* object = item.object()) values.push_back(object->get(node.text));
                }
                return collapse(std::move(values));
            }
            if (const Object* object = target.object()) {
                Value property = object->get(node.text);
                if (!property.is_null() || !count) return property;
            }
            if (const auto* text = std::get_if<std::string>(&target.data);
                text && count && equal_ignoring_case(node.text, "Length")) {
                return static_cast<std::int64_t>(char_count(*text));
            }
            if (equal_ignoring_case(node.text, "Count")) return static_cast<std::int64_t>(target.is_null() ? 0 : 1);
            return {};
        }
        case Kind::index: {
            const Items items = _evaluate(*node.children.at(0)).enumerate();
            const auto at = as_number(_evaluate(*node.children.at(1)));
            if (!at) throw PsError{"Cannot convert the index to an integer.", false};
            const std::int64_t position = *at < 0 ? std::ssize(items) + *at : *at;
            if (position < 0 || position >= std::ssize(items)) return {};
            return items[static_cast<std::size_t>(position)];
        }
        case Kind::unary: return !_evaluate(*node.children.at(0)).truthy();
        case Kind::cast: {
            const Value value = _evaluate(*node.children.at(0));
            if (node.text == "bool") return value.truthy();
            if (node.text == "string") return value.text();
            if (equal_ignoring_case(node.text, "char")) {
                // [char] of a number is the character of that UTF-16 code; the scripts cast only ASCII ones.
                const auto code = as_number(value);
                if (!code || *code < 0 || *code > 0x7F) {
                    throw PsError{fmt::format("Cannot convert value \"{}\" to type \"System.Char\".", value.text()),
                                  false};
                }
                return std::string(1, static_cast<char>(*code));
            }
            if (const auto* b = std::get_if<bool>(&value.data)) return static_cast<std::int64_t>(*b ? 1 : 0);
            if (value.is_null()) return static_cast<std::int64_t>(0);
            if (const auto number = as_number(value)) return *number;
            throw PsError{fmt::format("Cannot convert value \"{}\" to type \"System.Int32\".", value.text()), false};
        }
        case Kind::binary: return _binary(node);
        case Kind::static_member: return static_member(node);
        case Kind::invoke: {
            const Node& method = *node.children.at(0);
            const Value target = method.kind == Kind::member ? _evaluate(*method.children.at(0)) : Value{};
            Items arguments;
            for (std::size_t i = 1; i < node.children.size(); ++i) arguments.push_back(_evaluate(*node.children[i]));
            return invoke(method, target, arguments);
        }
        default: throw PsError{"unsupported expression", false};
    }
}

Value Session::_binary(const Node& node) {
    const std::string& op = node.text;
    if (op == "and") return _evaluate(*node.children[0]).truthy() && _evaluate(*node.children[1]).truthy();
    if (op == "or") return _evaluate(*node.children[0]).truthy() || _evaluate(*node.children[1]).truthy();
    const Value left = _evaluate(*node.children[0]);
    Value right = _evaluate(*node.children[1]);
    if (op == "+") {
        if (left.is_null()) return right;
        if (const Items* items = left.array()) {
            Items joined = *items;
            for (const Value& item : right.enumerate()) joined.push_back(item);
            return Value{std::move(joined)};
        }
        if (std::holds_alternative<std::string>(left.data)) return left.text() + right.text();
        const auto a = as_number(left);
        const auto b = as_number(right);
        if (!a || !b)
            throw PsError{fmt::format("Cannot convert value \"{}\" to type \"System.Int32\".", right.text()), false};
        return *a + *b;
    }
    const auto test = [&](const Value& item) {
        if (op == "eq") return equals(item, right);
        if (op == "ne") return !equals(item, right);
        if (op == "like") return like(item, right);
        return !like(item, right);
    };
    if (const Items* items = left.array()) {
        Items kept;
        for (const Value& item : *items) {
            if (test(item)) kept.push_back(item);
        }
        return Value{std::move(kept)};
    }
    return test(left);
}

}  // namespace zephyn::sandbox::powershell
