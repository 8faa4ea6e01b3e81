// What may be handed to the browser: every link the program opens, from its own pages or from a manifest it fetched,
// passes this test first. Any thread.
#pragma once

#include <string_view>

namespace zephyn {

/// Whether `url` is an absolute http or https address with a host, fit to be opened.
bool is_web_address(std::string_view url);

}  // namespace zephyn
