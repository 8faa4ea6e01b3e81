// Stacks as return addresses: the calling thread's, and the one at each C++ throw that our own code makes. Any thread.
//
// Every executable that links this layer passes its throws through here (the linker wraps __cxa_throw), which
// records the stack at the throw. A throw made inside a shared library, such as the C++ run time's own or Qt's, goes
// past unseen.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace zephyn::platform {

/// Innermost call first.
using Stack = std::vector<const void*>;

/// The calling thread's stack, from the caller of this function on, less `skip` further calls.
Stack capture_stack(int skip = 0);

/// The stack at the throw of `failure`; empty when that throw went unseen, or so long ago that newer ones have taken
/// its place.
Stack throw_stack(const std::exception_ptr& failure);

/// A return address as its module and the offset in it, with the function's name where the system knows it:
/// "libQt6Core.so.6+0x1a2b3 (qt_assert)".
std::string describe_address(const void* address);

}  // namespace zephyn::platform
