#include "support/redaction.h"

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn {
namespace {

constexpr std::string_view REMOVED = "[removed]";

bool is_name_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '_' ||
           c == '-';
}

/// Lower case, without "_" and "-": "Refresh_Token" and "refresh-token" are "refreshtoken".
std::string folded(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c != '_' && c != '-') out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

bool is_secret_name(std::string_view name) {
    const std::string word = folded(name);
    return word == "privatekey" || word == "presharedkey" || word.ends_with("token") || word.ends_with("password") ||
           word.ends_with("secret");
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

/// Where an unquoted value ends: at white space, at the end of the string or line it stands in, or at the next pair.
/// Base64's "+", "/" and "=" belong to it, and so does JSON's escaped slash.
std::size_t unquoted_end(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\\' && at + 1 < text.size() && text[at + 1] == '/') {
            at += 2;
            continue;
        }
        if (is_blank(c) || c == '\r' || c == '\n' || c == '\\' || c == '"' || c == '\'' || c == ',' || c == ';' ||
            c == '&' || c == '}' || c == ']' || c == '<' || c == '>') {
            break;
        }
        ++at;
    }
    return at;
}

/// Where a quoted value ends: at the quote that closes it, which is preceded by as many backslashes as the opening
/// one was (`escapes`), give or take the escaped backslashes of the value itself. Each level of JSON inside a JSON
/// string doubles the backslashes and adds one, so a closing quote of the same level has a run of backslashes
/// whose length leaves `escapes` over when divided by 2 * (escapes + 1).
std::size_t quoted_end(std::string_view text, std::size_t at, char quote, std::size_t escapes) {
    for (std::size_t run_start = at; at < text.size(); ++at) {
        if (text[at] == '\\') continue;
        if (text[at] == quote && (at - run_start) % (2 * (escapes + 1)) == escapes) return at - escapes;
        run_start = at + 1;
    }
    return text.size();
}

}  // namespace

std::string without_secrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    bool in_word = false;
    while (at < text.size()) {
        // An escape of a JSON string ends a word: in "\nPrivateKey" the name begins after the "n".
        if (text[at] == '\\' && at + 1 < text.size() &&
            std::string_view{"nrtbf"}.find(text[at + 1]) != std::string_view::npos) {
            out += text.substr(at, 2);
            at += 2;
            in_word = false;
            continue;
        }
        if (!is_name_char(text[at]) || in_word) {
            in_word = is_name_char(text[at]);
            out += text[at++];
            continue;
        }
        in_word = false;
        std::size_t end = at;
        while (end < text.size() && is_name_char(text[end])) ++end;
        const std::string_view name = text.substr(at, end - at);
        const bool in_quotes = at > 0 && (text[at - 1] == '"' || text[at - 1] == '\'');
        out += name;
        at = end;

        std::size_t next = at;
        if (folded(name) == "bearer") {
            while (next < text.size() && is_blank(text[next])) ++next;
            const std::size_t value_end = unquoted_end(text, next);
            if (next == at || value_end == next) continue;
            out += text.substr(at, next - at);
            out += REMOVED;
            at = value_end;
            continue;
        }
        if (!is_secret_name(name)) continue;

        // The name's closing quote, escaped or not, then "=" anywhere, or ":" after a quoted name only, so that
        // prose such as "Invalid Token: Not Found" keeps its words.
        while (next < text.size() && (text[next] == '"' || text[next] == '\'' || text[next] == '\\')) ++next;
        while (next < text.size() && is_blank(text[next])) ++next;
        if (next >= text.size() || !(text[next] == '=' || (text[next] == ':' && in_quotes))) continue;
        ++next;
        while (next < text.size() && is_blank(text[next])) ++next;

        std::size_t quote = next;
        while (quote < text.size() && text[quote] == '\\') ++quote;
        if (quote < text.size() && (text[quote] == '"' || text[quote] == '\'')) {
            const std::size_t value_start = quote + 1;
            out += text.substr(at, value_start - at);
            out += REMOVED;
            at = quoted_end(text, value_start, text[quote], quote - next);
            continue;
        }
        const std::size_t value_end = unquoted_end(text, next);
        if (value_end == next) continue;
        out += text.substr(at, next - at);
        out += REMOVED;
        at = value_end;
    }
    return out;
}

std::string escaped_controls(std::string_view text) {
    const std::string valid = valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t at = 0; at < valid.size(); ++at) {
        const auto byte = static_cast<unsigned char>(valid[at]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else if (byte == 0xc2 && at + 1 < valid.size() && static_cast<unsigned char>(valid[at + 1]) <= 0x9f) {
            // C1 controls, NEL among them, which some readers take for a line break.
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(valid[++at]));
        } else if (byte == 0xe2 && valid.compare(at, 2, "\xe2\x80") == 0 && at + 2 < valid.size() &&
                   (valid[at + 2] == '\xa8' || valid[at + 2] == '\xa9')) {
            out += valid[at + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            at += 2;
        } else {
            out += valid[at];
        }
    }
    return out;
}

std::string outside_text(std::string_view text, std::size_t max_chars) {
    return escaped_controls(first_chars(without_secrets(valid_utf8(text)), max_chars));
}

}  // namespace zephyn
