// The words of a PowerShell script, for the small part of the language that our scripts use. Whatever else the
// language has is refused with a SyntaxError, so that a script never means something here that it would not mean
// on Windows. Any thread.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zephyn::sandbox::powershell {

struct SyntaxError : std::runtime_error {
    SyntaxError(const std::string& message, std::size_t at) : std::runtime_error{message}, offset{at} {}
    /// Bytes from the start of the script.
    std::size_t offset;
};

struct Token {
    enum class Kind {
        /// `$name`, with the name as text.
        variable,
        /// A single-quoted string, with the quotes gone and doubled quotes made single.
        string,
        number,
        /// A bare word: a command's name, a keyword, an argument such as Outbound.
        word,
        /// `-Name`, with the name as text, and `-Name:` with its colon. In an expression `-not`, `-eq` and the like
        /// are operators.
        parameter,
        /// One of ( ) { } @( $( , ; | = + ! . [ ] ::
        punctuation,
        newline,
        end,
    };

    Kind kind = Kind::end;
    std::string text;
    std::size_t offset = 0;
    /// Whether white space comes before it, which decides whether "." reaches a member.
    bool spaced = false;

    bool is(Kind expected, std::string_view expected_text) const;
    bool is_punctuation(std::string_view expected_text) const { return is(Kind::punctuation, expected_text); }
};

/// Throws SyntaxError.
std::vector<Token> tokenize(std::string_view script);

}  // namespace zephyn::sandbox::powershell
