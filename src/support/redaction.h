// Text from outside (a server's answer, a tool's output, a log line that quoted one), made fit for an error text or
// a log line: no secret in it, and no character that could start a line of its own. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zephyn {

/// `text` with each secret value replaced by "[removed]": the values of WireGuard's key lines ("PrivateKey = …",
/// "PresharedKey = …"), of every member or parameter whose name ends in "token", "password" or "secret" (JSON
/// members, also in JSON nested in a JSON string, "name=value" pairs of queries and forms), and the credentials after
/// "Bearer". A line cut short still loses what is left of its value.
std::string without_secrets(std::string_view text);

/// `text` with every control character (C0, DEL, C1, and the Unicode line and paragraph separators) written as an
/// escape ("\n", "\r", "\t", "\x1b", "\u2028"), so that it stays on the line it is put in.
std::string escaped_controls(std::string_view text);

/// Text from outside for an error text or a log line: valid UTF-8, without secrets, cut to `max_chars` characters,
/// control characters escaped. The secrets go before the cut, so that no cut leaves a part of one behind.
std::string outside_text(std::string_view text, std::size_t max_chars);

}  // namespace zephyn
