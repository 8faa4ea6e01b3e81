# The libraries that we call. For Windows they come from scripts/windows-sdk.sh.

find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Widgets)
if(NOT WIN32) # the session bus, which Qt's accessibility bridge speaks through there
    find_package(Qt6 REQUIRED COMPONENTS DBus)
endif()

# JSON, formatting and the log: every layer uses them.
add_library(zephyn_basics INTERFACE)
target_link_libraries(zephyn_basics INTERFACE Threads::Threads)
# The sources, and the headers that the build writes from the sources' lists (the languages).
target_include_directories(zephyn_basics INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
if(WIN32)
    find_path(HEADER_LIBRARIES nlohmann/json.hpp REQUIRED)
    target_include_directories(zephyn_basics SYSTEM INTERFACE ${HEADER_LIBRARIES})
    target_compile_definitions(zephyn_basics INTERFACE FMT_HEADER_ONLY)
else()
    find_package(nlohmann_json 3.11 REQUIRED)
    find_package(spdlog REQUIRED)
    target_link_libraries(zephyn_basics INTERFACE nlohmann_json::nlohmann_json spdlog::spdlog)
endif()

if(ZEPHYN_DEVELOPMENT)
    # The sandbox's signed tokens and its key pairs; the program itself takes its hashes and ciphers from Qt and the
    # system.
    find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
    if(WIN32)
        target_link_libraries(OpenSSL::Crypto INTERFACE ws2_32 crypt32)
    endif()
    find_package(Qt6 REQUIRED COMPONENTS Test)
    # Qt's test library defines the checkout's own folders for QFINDTESTDATA, which no test uses. Left in, they would
    # be in every precompiled header of the tests, so that the cache that all checkouts share would hand one
    # checkout's header to another, whose compiler then refuses it.
    set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
    # Built from source, so that it gets the same compiler and sanitizers as the tests.
    set(ZEPHYN_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources")
    set(INSTALL_GTEST OFF CACHE BOOL "")
    add_subdirectory(${ZEPHYN_GOOGLETEST_SOURCES} googletest EXCLUDE_FROM_ALL SYSTEM)
    target_compile_options(gtest PRIVATE -w)
    target_compile_options(gmock PRIVATE -w)
endif()
