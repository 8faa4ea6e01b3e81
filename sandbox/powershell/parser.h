// The syntax tree of a PowerShell script, for the constructs that our scripts use: statements, pipelines of commands
// with named and positional arguments (-Name:value too), assignments, if/elseif/else, foreach, try/catch, @( ), ( ),
// script blocks, member access, casts to int, bool and string, a type's static members ([Convert]::…), method calls,
// the comma, "+", -not, -and, -or, -eq, -ne, -like and
// -notlike. Anything else is a SyntaxError. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/powershell/tokenizer.h"

namespace zephyn::sandbox::powershell {

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Argument {
    /// Without the "-"; empty for a positional argument.
    std::string parameter;
    /// None for a switch.
    NodePtr value;
};

struct Node {
    enum class Kind {
        /// `children` are the statements.
        statements,
        /// `children` are the elements: a first one that may be an expression, then commands.
        pipeline,
        /// `text` is the variable, `children[0]` the pipeline.
        assignment,
        /// `children` are condition and block pairs, then the else block when `text` is "else".
        if_statement,
        /// `children[0]` the try block, `children[1]` the catch block.
        try_statement,
        /// `text` is the variable, `children[0]` the collection's pipeline, `children[1]` the block.
        foreach_statement,
        /// `text` is the name, `arguments` its arguments; `source` is the command as written.
        command,
        string,
        number,
        /// A bare word in a command's arguments, which stands for its own text.
        word,
        variable,
        /// `children[0]`, then `text`.
        member,
        /// `children[0]` indexed by `children[1]`.
        index,
        /// `[type]::name`: `text` is the name, `children[0]` the type literal.
        static_member,
        /// `[type]`, with the type's name in `text` as written.
        type_literal,
        /// A method call: `children[0]` is the member or static member that names it, the rest its arguments.
        invoke,
        /// `text` is the operator in lower case, "-not" or "!"; `children[0]` the operand.
        unary,
        /// `[int]`, `[bool]` or `[string]` in `text`, in lower case; `children[0]` the operand.
        cast,
        /// `text` is the operator in lower case; `children` the two operands.
        binary,
        /// `children`, separated by commas.
        array,
        /// `@( )`: `children[0]` is the statement list.
        array_expression,
        /// `( )` or `$( )`: `children[0]` is a pipeline or a statement list.
        group,
        /// `{ }`: `children[0]` is the statement list.
        script_block,
    };

    Kind kind;
    std::string text;
    std::vector<NodePtr> children;
    std::vector<Argument> arguments;
    std::string source;
};

/// Throws SyntaxError.
NodePtr parse(std::string_view script);

/// What PowerShell says of a script that does not parse: where, then why.
std::string describe_syntax_error(std::string_view script, const SyntaxError& error);

}  // namespace zephyn::sandbox::powershell
