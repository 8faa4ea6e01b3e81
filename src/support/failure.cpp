#include "support/failure.h"

#include <cstdlib>
#include <memory>

#include <cxxabi.h>

namespace zephyn {

std::string failure_type(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (...) {
        const char* mangled = abi::__cxa_current_exception_type()->name();
        const std::unique_ptr<char, void (*)(void*)> name{abi::__cxa_demangle(mangled, nullptr, nullptr, nullptr),
                                                          std::free};
        return name ? name.get() : mangled;
    }
}

std::string failure_message(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return {};
    }
}

std::string describe(std::exception_ptr failure) {
    return failure_type(failure) + ": " + failure_message(failure);
}

}  // namespace zephyn
