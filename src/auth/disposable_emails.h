// Whether an e-mail address belongs to a known throw-away mail service, so that sign-up can refuse it. The list is
// not exhaustive. A pure function over a fixed set: any thread.
#pragma once

#include <string_view>

namespace zephyn {

/// True only when the part after the last "@", without surrounding blanks and in lower case, is a listed domain.
bool is_disposable(std::string_view email);

}  // namespace zephyn
