# Warnings, sanitizers, and what keeps the build quick.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror
    -Wno-missing-field-initializers) # Designated initialisers leave members out on purpose.

# When it optimises, GCC 12 takes some of the std::string code that it inlined into ours for an out-of-bounds access
# (it reasons about lengths that cannot occur), and the value inside an engaged std::optional for an uninitialised
# one. In an optimised build those diagnostics are printed but do not fail it; the debug builds, which every test and
# the lint run, keep them as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    foreach(diagnostic stringop-overflow stringop-overread array-bounds restrict maybe-uninitialized)
        add_compile_options($<$<CONFIG:Release>:-Wno-error=${diagnostic}>)
    endforeach()
endif()

# "slots" and "signals" are words of this program's own; Qt's code uses Q_SLOTS, Q_SIGNALS and Q_EMIT.
add_compile_definitions(QT_NO_KEYWORDS)

# Line tables are all that a stack trace needs, and they compile and link much faster than full debug information.
set(CMAKE_CXX_FLAGS_DEBUG "-g1 -D_GLIBCXX_ASSERTIONS")

if(WIN32)
    # With those that Qt's targets add, so that a precompiled header made without Qt serves its users too.
    add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00
        WIN32 WIN64 _ENABLE_EXTENDED_ALIGNED_STORAGE MINGW_HAS_SECURE_API=1)
    add_compile_options(-Wa,-mbig-obj)
    # Without a futex, this standard library's std::atomic wait can lose a wake-up and then sleep for ever; its
    # semaphores, which std::stop_callback waits on when its callback runs on another thread, use the system's instead.
    # Every file must agree: the choice changes the layout of the stop state.
    add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
else()
    add_compile_options(-fPIC) # Qt asks for it, and a precompiled header must agree with all its users.
    find_program(MOLD mold)
    if(MOLD)
        add_link_options(-fuse-ld=mold)
    endif()
endif()

set(ZEPHYN_SANITIZE "" CACHE STRING "The value of -fsanitize=, or empty")
if(ZEPHYN_SANITIZE)
    add_compile_options(-fsanitize=${ZEPHYN_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${ZEPHYN_SANITIZE})
endif()

# The fuzz targets' build (./dev fuzz): every library reports its coverage to libFuzzer, whose own entry is linked into
# the targets alone.
option(ZEPHYN_FUZZ "Build the fuzz targets for libFuzzer, with clang" OFF)
if(ZEPHYN_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_program(CCACHE ccache)
if(CCACHE)
    # Relative paths let every checkout share one cache, precompiled headers included. The namespace keeps out what
    # builds before it left there: they hashed the tests without Qt's test folders, which their headers still hold.
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_NAMESPACE=zephyn
        ${CCACHE})
    add_compile_options(-fpch-preprocess)
endif()

# Objects name their sources relative to the checkout, so that one taken from the shared cache names no other
# checkout in an assertion's message, a sanitizer's stack or the debug information (ccache makes the mapping's own
# folder relative too, so it hashes alike everywhere).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
