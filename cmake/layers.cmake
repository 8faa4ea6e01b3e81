# A folder is a target. It links only the layers below it, so the linker holds the architecture.

# zephyn_precompiled(<name> HEADERS <header>... USES <library>...): third-party headers, parsed once for many targets.
function(zephyn_precompiled name)
    cmake_parse_arguments(ARG "" "" "HEADERS;USES" ${ARGN})
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/empty.cpp CONTENT "")
    add_library(zephyn_pch_${name} STATIC EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/empty.cpp)
    target_link_libraries(zephyn_pch_${name} PRIVATE zephyn_basics ${ARG_USES})
    target_precompile_headers(zephyn_pch_${name} PRIVATE ${ARG_HEADERS})
endfunction()

set(BASIC_HEADERS <algorithm> <chrono> <condition_variable> <filesystem> <functional> <map> <mutex> <optional> <set>
    <stop_token> <string> <variant> <vector> <fmt/format.h> <nlohmann/json.hpp>)
set(WIDGET_HEADERS <QApplication> <QBoxLayout> <QLabel> <QPainter> <QPainterPath> <QPointer> <QPushButton> <QTimer>
    <QtGui/qevent.h>)
zephyn_precompiled(basics HEADERS ${BASIC_HEADERS})
zephyn_precompiled(widgets HEADERS ${BASIC_HEADERS} ${WIDGET_HEADERS} USES Qt6::Widgets)

# zephyn_layer(<name> <folder> [PCH <name>] [EXCEPT <regex>] USES <library>... [PRIVATE <library>...])
# The library zephyn_<name>, made of every source below the folder.
function(zephyn_layer name folder)
    cmake_parse_arguments(ARG "" "PCH;EXCEPT" "USES;PRIVATE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${folder}/*.cpp ${folder}/*.h)
    if(ARG_EXCEPT)
        list(FILTER sources EXCLUDE REGEX ${ARG_EXCEPT})
    endif()
    if(NOT ARG_PCH)
        set(ARG_PCH basics)
    endif()
    add_library(zephyn_${name} STATIC ${sources} ${PROJECT_BINARY_DIR}/empty.cpp)
    target_link_libraries(zephyn_${name} PUBLIC zephyn_basics ${ARG_USES} PRIVATE ${ARG_PRIVATE})
    target_precompile_headers(zephyn_${name} REUSE_FROM zephyn_pch_${ARG_PCH})
endfunction()

# zephyn_pair(<entry> <file> <first> <second>): an entry "<first>=<second>" of one of the sources' lists, split into
# the variables named <first> and <second>. An entry of another form stops the configuration, naming its file.
function(zephyn_pair entry file first second)
    if(NOT entry MATCHES "^([a-z]+)=(.+)$")
        message(FATAL_ERROR "${file}: \"${entry}\" is not <${first}>=<${second}>")
    endif()
    set(${first} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(${second} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()
