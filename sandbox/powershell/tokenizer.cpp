#include "sandbox/powershell/tokenizer.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn::sandbox::powershell {
namespace {

using Kind = Token::Kind;

/// The length of the quote character at `at`: the apostrophe and U+2018 to U+201B are all single quotes to
/// PowerShell; 0 for anything else.
std::size_t single_quote_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '\'') return 1;
    if (text.substr(at, 2) == "\xE2\x80" && at + 2 < text.size()) {
        const auto last = static_cast<unsigned char>(text[at + 2]);
        if (last >= 0x98 && last <= 0x9B) return 3;
    }
    return 0;
}

/// The double quotes: the ASCII one and U+201C to U+201E.
bool double_quote_at(std::string_view text, std::size_t at) {
    if (text[at] == '"') return true;
    if (text.substr(at, 2) != "\xE2\x80" || at + 2 >= text.size()) return false;
    const auto last = static_cast<unsigned char>(text[at + 2]);
    return last >= 0x9C && last <= 0x9E;
}

bool is_word_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_' || c == '-' || byte >= 0x80;
}

/// A bare word, as a command's argument may be one: C:\\x.exe, *, Zephyn_*.
bool starts_word(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || byte >= 0x80 || std::string_view{"_*?\\"}.find(c) != std::string_view::npos;
}

bool continues_word(char c) {
    return starts_word(c) || std::string_view{"-.:/"}.find(c) != std::string_view::npos;
}

bool is_name_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_' || byte >= 0x80;
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view script) : _text{script} {}

    std::vector<Token> run() {
        while (true) {
            const bool spaced = _skip_blanks();
            if (_at >= _text.size()) {
                _tokens.push_back({Kind::end, {}, _at, spaced});
                return _tokens;
            }
            _next(spaced);
        }
    }

private:
    bool _skip_blanks() {
        const std::size_t start = _at;
        while (_at < _text.size()) {
            const char c = _text[_at];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++_at;
            } else if (c == '#') {
                while (_at < _text.size() && _text[_at] != '\n') ++_at;
            } else {
                break;
            }
        }
        return _at > start;
    }

    void _next(bool spaced) {
        const std::size_t start = _at;
        const char c = _text[_at];
        const auto add = [&](Kind kind, std::string text) {
            _tokens.push_back({kind, std::move(text), start, spaced});
        };
        if (c == '\n') {
            ++_at;
            add(Kind::newline, "\n");
        } else if (single_quote_at(_text, _at) > 0) {
            add(Kind::string, _string());
        } else if (double_quote_at(_text, _at)) {
            throw SyntaxError{"double-quoted strings are not supported", start};
        } else if (c == '$') {
            ++_at;
            if (_at < _text.size() && _text[_at] == '(') {
                ++_at;
                add(Kind::punctuation, "$(");
            } else if (_at < _text.size() && (_text[_at] == '_' || _text[_at] == '?') &&
                       (_at + 1 >= _text.size() || !is_name_char(_text[_at + 1]))) {
                add(Kind::variable, std::string(1, _text[_at++]));
            } else {
                std::string name = _run_of(is_name_char);
                if (name.empty()) throw SyntaxError{"a variable needs a name", start};
                // "$env:NAME" is the process's environment variable; here a variable like any other, for what the
                // scripts do with it (set PSModulePath) changes nothing in a machine without module folders.
                if (to_lower(name) == "env" && _at < _text.size() && _text[_at] == ':') {
                    ++_at;
                    const std::string variable = _run_of(is_name_char);
                    if (variable.empty()) throw SyntaxError{"an environment variable needs a name", start};
                    name = "env:" + variable;
                }
                add(Kind::variable, name);
            }
        } else if (c == '@') {
            if (_text.substr(_at, 2) != "@(") throw SyntaxError{"only @( ) is supported after @", start};
            _at += 2;
            add(Kind::punctuation, "@(");
        } else if (c == '-' && _at + 1 < _text.size() && std::isalpha(static_cast<unsigned char>(_text[_at + 1]))) {
            ++_at;
            std::string name = _run_of(is_word_char);
            // "-Confirm:$false": the colon binds the value that follows to the parameter.
            if (_at < _text.size() && _text[_at] == ':') {
                ++_at;
                name += ':';
            }
            add(Kind::parameter, std::move(name));
        } else if (starts_word(c)) {
            std::string word = _run_of(continues_word);
            const bool digits = std::all_of(word.begin(), word.end(),
                                            [](char d) { return std::isdigit(static_cast<unsigned char>(d)) != 0; });
            add(digits ? Kind::number : Kind::word, std::move(word));
        } else if (_text.substr(_at, 2) == "::") {
            _at += 2;
            add(Kind::punctuation, "::");
        } else if (std::string_view{"(){},;|=+!.[]"}.find(c) != std::string_view::npos) {
            ++_at;
            add(Kind::punctuation, std::string(1, c));
        } else {
            throw SyntaxError{fmt::format("unexpected character '{}'", c), start};
        }
    }

    std::string _string() {
        const std::size_t start = _at;
        _at += single_quote_at(_text, _at);
        std::string value;
        while (_at < _text.size()) {
            const std::size_t quote = single_quote_at(_text, _at);
            if (quote == 0) {
                value += _text[_at++];
                continue;
            }
            const std::size_t next = single_quote_at(_text, _at + quote);
            if (next == 0) {
                _at += quote;
                return value;
            }
            // Two quote characters stand for the second of them.
            value += _text.substr(_at + quote, next);
            _at += quote + next;
        }
        throw SyntaxError{"The string is missing the terminator: '.", start};
    }

    template <typename Predicate>
    std::string _run_of(Predicate belongs) {
        const std::size_t start = _at;
        while (_at < _text.size() && belongs(_text[_at])) ++_at;
        return std::string{_text.substr(start, _at - start)};
    }

    std::string_view _text;
    std::size_t _at = 0;
    std::vector<Token> _tokens;
};

}  // namespace

bool Token::is(Kind expected, std::string_view expected_text) const {
    return kind == expected && text == expected_text;
}

std::vector<Token> tokenize(std::string_view script) {
    return Tokenizer{script}.run();
}

}  // namespace zephyn::sandbox::powershell
