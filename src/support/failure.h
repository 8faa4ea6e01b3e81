// Putting a caught exception into words.
#pragma once

#include <exception>
#include <string>

namespace zephyn {

/// The exception's type, as written in the source: "std::runtime_error".
std::string failure_type(std::exception_ptr failure);
/// Its what(), or nothing for a type that has none.
std::string failure_message(std::exception_ptr failure);
/// Both: "std::runtime_error: disk full".
std::string describe(std::exception_ptr failure);

}  // namespace zephyn
