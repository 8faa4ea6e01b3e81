#include "sandbox/powershell/parser.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn::sandbox::powershell {
namespace {

using Kind = Node::Kind;
using TokenKind = Token::Kind;

const std::vector<std::string_view> COMPARISONS{"eq", "ne", "like", "notlike"};
const std::vector<std::string_view> KEYWORDS{"if",       "elseif", "else",   "try",   "catch", "finally",
                                             "foreach",  "for",    "in",     "while", "do",    "switch",
                                             "function", "param",  "return", "throw", "trap"};

bool is_one_of(const std::vector<std::string_view>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), to_lower(word)) != words.end();
}

NodePtr make(Kind kind, std::string text = {}, std::vector<NodePtr> children = {}) {
    return std::make_shared<const Node>(Node{kind, std::move(text), std::move(children), {}, {}});
}

class Parser {
public:
    Parser(std::string_view script, std::vector<Token> tokens) : _script{script}, _tokens{std::move(tokens)} {}

    NodePtr script() {
        NodePtr statements = _statements();
        if (_peek().kind != TokenKind::end)
            _fail("Unexpected token '" + _peek().text + "' in expression or statement.");
        return statements;
    }

private:
    const Token& _peek(std::size_t ahead = 0) const { return _tokens.at(std::min(_at + ahead, _tokens.size() - 1)); }
    const Token& _take() { return _tokens.at(_at < _tokens.size() - 1 ? _at++ : _at); }
    [[noreturn]] void _fail(const std::string& message) const { throw SyntaxError{message, _peek().offset}; }

    bool _is_separator(const Token& token) const {
        return token.kind == TokenKind::newline || token.is_punctuation(";");
    }

    bool _ends_statement(const Token& token) const {
        return _is_separator(token) || token.kind == TokenKind::end || token.is_punctuation("}") ||
               token.is_punctuation(")");
    }

    void _expect(std::string_view punctuation, const std::string& message) {
        if (!_peek().is_punctuation(punctuation)) _fail(message);
        _take();
    }

    void _skip_newlines() {
        while (_peek().kind == TokenKind::newline) _take();
    }

    NodePtr _statements() {
        std::vector<NodePtr> statements;
        while (true) {
            while (_is_separator(_peek())) _take();
            if (_peek().kind == TokenKind::end || _peek().is_punctuation("}") || _peek().is_punctuation(")")) break;
            const bool compound = _peek().kind == TokenKind::word && is_one_of({"if", "try", "foreach"}, _peek().text);
            statements.push_back(_statement());
            if (!compound && !_ends_statement(_peek())) {
                _fail("Unexpected token '" + _peek().text + "' in expression or statement.");
            }
        }
        return make(Kind::statements, {}, std::move(statements));
    }

    NodePtr _statement() {
        const Token& first = _peek();
        if (first.kind == TokenKind::word && equal_ignoring_case(first.text, "if")) return _if();
        if (first.kind == TokenKind::word && equal_ignoring_case(first.text, "try")) return _try();
        if (first.kind == TokenKind::word && equal_ignoring_case(first.text, "foreach")) return _foreach();
        if (first.kind == TokenKind::word && is_one_of(KEYWORDS, first.text)) {
            _fail("The keyword '" + first.text + "' is not supported here.");
        }
        return _pipeline();
    }

    NodePtr _block() {
        _expect("{", "Missing statement block.");
        NodePtr statements = _statements();
        _expect("}", "Missing closing '}' in statement block or type definition.");
        return statements;
    }

    NodePtr _condition() {
        _expect("(", "Missing '(' after 'if' in if statement.");
        _skip_newlines();
        NodePtr condition = _pipeline();
        _skip_newlines();
        _expect(")", "Missing closing ')' after expression in 'if' statement.");
        return condition;
    }

    NodePtr _if() {
        _take();
        std::vector<NodePtr> parts{_condition()};
        _skip_newlines();
        parts.push_back(_block());
        std::string text;
        while (true) {
            const std::size_t before = _at;
            _skip_newlines();
            if (_peek().kind == TokenKind::word && equal_ignoring_case(_peek().text, "elseif")) {
                _take();
                parts.push_back(_condition());
                _skip_newlines();
                parts.push_back(_block());
            } else if (_peek().kind == TokenKind::word && equal_ignoring_case(_peek().text, "else")) {
                _take();
                _skip_newlines();
                parts.push_back(_block());
                text = "else";
                break;
            } else {
                _at = before;
                break;
            }
        }
        return make(Kind::if_statement, text, std::move(parts));
    }

    NodePtr _try() {
        _take();
        _skip_newlines();
        NodePtr body = _block();
        _skip_newlines();
        if (_peek().kind != TokenKind::word || !equal_ignoring_case(_peek().text, "catch")) {
            _fail("The Try statement is missing its Catch or Finally block.");
        }
        _take();
        _skip_newlines();
        if (_peek().is_punctuation("[")) _fail("typed catch blocks are not supported");
        return make(Kind::try_statement, {}, {body, _block()});
    }

    NodePtr _foreach() {
        _take();
        _skip_newlines();
        _expect("(", "Missing opening '(' after keyword 'foreach'.");
        _skip_newlines();
        if (_peek().kind != TokenKind::variable) _fail("Missing variable name after foreach.");
        std::string name = _take().text;
        _skip_newlines();
        if (_peek().kind != TokenKind::word || !equal_ignoring_case(_peek().text, "in")) {
            _fail("Missing 'in' after variable in foreach loop.");
        }
        _take();
        _skip_newlines();
        NodePtr collection = _pipeline();
        _skip_newlines();
        _expect(")", "Missing closing ')' after expression in 'foreach' statement.");
        _skip_newlines();
        return make(Kind::foreach_statement, std::move(name), {collection, _block()});
    }

    NodePtr _pipeline() {
        if (_peek().kind == TokenKind::variable && _peek(1).is_punctuation("=")) {
            std::string name = _take().text;
            _take();
            _skip_newlines();
            if (_ends_statement(_peek())) _fail("You must provide a value expression following the '=' operator.");
            return make(Kind::assignment, std::move(name), {_pipeline()});
        }
        std::vector<NodePtr> elements{_element(true)};
        while (_peek().is_punctuation("|")) {
            _take();
            _skip_newlines();
            if (_peek().kind != TokenKind::word)
                _fail("Expressions are only allowed as the first element of a pipeline.");
            elements.push_back(_element(false));
        }
        return make(Kind::pipeline, {}, std::move(elements));
    }

    NodePtr _element(bool first) {
        if (_peek().kind == TokenKind::word) return _command();
        if (!first) _fail("Expressions are only allowed as the first element of a pipeline.");
        if (_ends_statement(_peek()) || _peek().is_punctuation("|")) _fail("An empty pipe element is not allowed.");
        return _expression();
    }

    bool _ends_arguments(const Token& token) const { return _ends_statement(token) || token.is_punctuation("|"); }

    NodePtr _command() {
        const Token& name = _take();
        std::vector<Argument> arguments;
        while (!_ends_arguments(_peek())) {
            if (_peek().kind == TokenKind::parameter && _peek().text.ends_with(':')) {
                std::string parameter = _take().text;
                parameter.pop_back();
                if (_ends_arguments(_peek())) _fail("Missing an argument for parameter '" + parameter + "'.");
                arguments.push_back({std::move(parameter), _argument_item()});
            } else if (_peek().kind == TokenKind::parameter) {
                Argument argument{_take().text, nullptr};
                if (!_ends_arguments(_peek()) && _peek().kind != TokenKind::parameter)
                    argument.value = _argument_value();
                arguments.push_back(std::move(argument));
            } else {
                arguments.push_back({{}, _argument_value()});
            }
        }
        const std::size_t end = _peek().offset;
        Node command{
            Kind::command, name.text, {}, std::move(arguments), trim(_script.substr(name.offset, end - name.offset))};
        return std::make_shared<const Node>(std::move(command));
    }

    NodePtr _argument_value() {
        std::vector<NodePtr> items{_argument_item()};
        while (_peek().is_punctuation(",")) {
            _take();
            items.push_back(_argument_item());
        }
        return items.size() == 1 ? items.front() : make(Kind::array, {}, std::move(items));
    }

    NodePtr _argument_item() {
        if (_peek().kind == TokenKind::word) return make(Kind::word, _take().text);
        if (_peek().kind == TokenKind::number) return make(Kind::word, _take().text);
        return _postfix();
    }

    NodePtr _expression() {
        NodePtr left = _comparison();
        while (_peek().kind == TokenKind::parameter && is_one_of({"and", "or"}, _peek().text)) {
            std::string op = to_lower(_take().text);
            _skip_newlines();
            left = make(Kind::binary, std::move(op), {left, _comparison()});
        }
        return left;
    }

    NodePtr _comparison() {
        NodePtr left = _additive();
        while (_peek().kind == TokenKind::parameter && !is_one_of({"and", "or"}, _peek().text)) {
            if (!is_one_of(COMPARISONS, _peek().text)) _fail("Unexpected token '-" + _peek().text + "'.");
            std::string op = to_lower(_take().text);
            _skip_newlines();
            left = make(Kind::binary, std::move(op), {left, _additive()});
        }
        return left;
    }

    NodePtr _additive() {
        NodePtr left = _array();
        while (_peek().is_punctuation("+")) {
            _take();
            _skip_newlines();
            left = make(Kind::binary, "+", {left, _array()});
        }
        return left;
    }

    NodePtr _array() {
        std::vector<NodePtr> items{_unary()};
        while (_peek().is_punctuation(",")) {
            _take();
            _skip_newlines();
            items.push_back(_unary());
        }
        return items.size() == 1 ? items.front() : make(Kind::array, {}, std::move(items));
    }

    NodePtr _unary() {
        if (_peek().kind == TokenKind::parameter && equal_ignoring_case(_peek().text, "not")) {
            _take();
            return make(Kind::unary, "-not", {_unary()});
        }
        if (_peek().is_punctuation("[") && _peek(1).kind == TokenKind::word && _peek(2).is_punctuation("]") &&
            _peek(3).is_punctuation("::") && !_peek(3).spaced) {
            NodePtr type = make(Kind::type_literal, _peek(1).text);
            _at += 3;
            return _postfix(std::move(type));
        }
        if (_peek().is_punctuation("[") && _peek(1).kind == TokenKind::word && _peek(2).is_punctuation("]")) {
            const std::string type = to_lower(_peek(1).text);
            if (type != "int" && type != "bool" && type != "string" && type != "char")
                _fail("Unable to find type [" + _peek(1).text + "].");
            _at += 3;
            return make(Kind::cast, type, {_unary()});
        }
        if (_peek().is_punctuation("!")) {
            _take();
            return make(Kind::unary, "!", {_unary()});
        }
        return _postfix();
    }

    NodePtr _postfix(NodePtr start = nullptr) {
        NodePtr value = start ? std::move(start) : _primary();
        while (!_peek().spaced) {
            if (_peek().is_punctuation("::")) {
                _take();
                if (value->kind != Kind::type_literal || _peek().kind != TokenKind::word || _peek().spaced)
                    _fail("Missing property name after '::'.");
                const std::vector<std::string> members = split(_take().text, ".");
                value = make(Kind::static_member, members.front(), {value});
                for (std::size_t i = 1; i < members.size(); ++i) {
                    if (members[i].empty()) _fail("Missing property name after reference operator.");
                    value = make(Kind::member, members[i], {value});
                }
            } else if (_peek().is_punctuation("(") &&
                       (value->kind == Kind::member || value->kind == Kind::static_member)) {
                _take();
                std::vector<NodePtr> parts{value};
                if (!_peek().is_punctuation(")")) {
                    NodePtr arguments = _expression();
                    if (arguments->kind == Kind::array) {
                        parts.insert(parts.end(), arguments->children.begin(), arguments->children.end());
                    } else {
                        parts.push_back(std::move(arguments));
                    }
                }
                _expect(")", "Missing ')' in method call.");
                value = make(Kind::invoke, {}, std::move(parts));
            } else if (_peek().is_punctuation(".")) {
                _take();
                if (_peek().kind != TokenKind::word || _peek().spaced)
                    _fail("Missing property name after reference operator.");
                // The tokenizer keeps "Exception.Message" together, as it would a bare file name.
                for (const std::string& member : split(_take().text, ".")) {
                    if (member.empty() || member.find_first_of("*?\\:/[]-") != std::string::npos) {
                        _fail("Missing property name after reference operator.");
                    }
                    value = make(Kind::member, member, {value});
                }
            } else if (_peek().is_punctuation("[")) {
                _take();
                NodePtr index = _expression();
                _expect("]", "Array index expression is missing or not valid.");
                value = make(Kind::index, {}, {value, index});
            } else {
                break;
            }
        }
        return value;
    }

    NodePtr _primary() {
        const Token& token = _peek();
        switch (token.kind) {
            case TokenKind::string: return make(Kind::string, _take().text);
            case TokenKind::number: return make(Kind::number, _take().text);
            case TokenKind::variable: return make(Kind::variable, _take().text);
            case TokenKind::punctuation: break;
            default: _fail("Unexpected token '" + token.text + "' in expression or statement.");
        }
        if (token.text == "(") {
            _take();
            _skip_newlines();
            NodePtr inner = _pipeline();
            _skip_newlines();
            _expect(")", "Missing closing ')' in expression.");
            return make(Kind::group, {}, {inner});
        }
        if (token.text == "@(" || token.text == "$(") {
            const bool array = token.text == "@(";
            _take();
            NodePtr inner = _statements();
            _expect(")", "Missing closing ')' in subexpression.");
            return make(array ? Kind::array_expression : Kind::group, {}, {inner});
        }
        if (token.text == "{") return make(Kind::script_block, {}, {_block()});
        _fail("Unexpected token '" + token.text + "' in expression or statement.");
    }

    std::string_view _script;
    std::vector<Token> _tokens;
    std::size_t _at = 0;
};

}  // namespace

NodePtr parse(std::string_view script) {
    return Parser{script, tokenize(script)}.script();
}

std::string describe_syntax_error(std::string_view script, const SyntaxError& error) {
    const std::size_t at = std::min(error.offset, script.size());
    const std::string_view before = script.substr(0, at);
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const std::size_t line_end = std::min(script.find('\n', at), script.size());
    return fmt::format("At line:{} char:{}\n+ {}\n{}", line, char_count(script.substr(line_start, at - line_start)) + 1,
                       trim(script.substr(line_start, line_end - line_start)), error.what());
}

}  // namespace zephyn::sandbox::powershell
