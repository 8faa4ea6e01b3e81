#include "sandbox/powershell/wildcard.h"

#include <QString>
#include <vector>

namespace zephyn::sandbox::powershell {
namespace {

struct Element {
    enum class Kind { literal, any_one, any_run, set };
    Kind kind;
    std::u32string chars;
    /// For a set: pairs of first and last character.
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

char32_t fold(char32_t c) {
    return QChar::toCaseFolded(c);
}

std::u32string folded(std::string_view text) {
    std::u32string result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
    for (char32_t& c : result) c = fold(c);
    return result;
}

std::vector<Element> compile(std::string_view pattern) {
    const std::u32string chars = folded(pattern);
    std::vector<Element> elements;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'`') {
            if (i + 1 < chars.size()) ++i;
            elements.push_back({Element::Kind::literal, {chars[i]}, {}});
        } else if (c == U'*') {
            elements.push_back({Element::Kind::any_run, {}, {}});
        } else if (c == U'?') {
            elements.push_back({Element::Kind::any_one, {}, {}});
        } else if (c == U'[') {
            Element set{Element::Kind::set, {}, {}};
            std::size_t j = i + 1;
            bool closed = false;
            for (; j < chars.size(); ++j) {
                char32_t first = chars[j];
                if (first == U']') {
                    closed = true;
                    break;
                }
                if (first == U'`' && j + 1 < chars.size()) first = chars[++j];
                char32_t last = first;
                if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
                    last = chars[j + 2];
                    j += 2;
                }
                set.ranges.emplace_back(first, last);
            }
            if (!closed)
                throw WildcardError{"The specified wildcard character pattern is not valid: " + std::string{pattern}};
            elements.push_back(std::move(set));
            i = j;
        } else {
            elements.push_back({Element::Kind::literal, {c}, {}});
        }
    }
    return elements;
}

bool matches_one(const Element& element, char32_t c) {
    switch (element.kind) {
        case Element::Kind::literal: return element.chars.front() == c;
        case Element::Kind::any_one: return true;
        case Element::Kind::set:
            return std::any_of(element.ranges.begin(), element.ranges.end(),
                               [&](const auto& range) { return range.first <= c && c <= range.second; });
        case Element::Kind::any_run: return false;
    }
    return false;
}

bool match_from(const std::vector<Element>& elements, std::size_t e, const std::u32string& text, std::size_t t) {
    for (; e < elements.size(); ++e) {
        if (elements[e].kind == Element::Kind::any_run) {
            for (std::size_t rest = t; rest <= text.size(); ++rest) {
                if (match_from(elements, e + 1, text, rest)) return true;
            }
            return false;
        }
        if (t >= text.size() || !matches_one(elements[e], text[t])) return false;
        ++t;
    }
    return t == text.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    return match_from(compile(pattern), 0, folded(text), 0);
}

bool has_wildcards(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '`') {
            ++i;
        } else if (pattern[i] == '*' || pattern[i] == '?' || pattern[i] == '[') {
            return true;
        }
    }
    return false;
}

}  // namespace zephyn::sandbox::powershell
