# The languages on offer, in the order the settings show them, each as its code and its name written in the language
# itself (the label of its choice). English comes first and is the fall-back. Each has its file languages/<code>.json;
# this list is the only one, and the build writes the program's from it.
set(ZEPHYN_LANGUAGES
    "en=English"
    "pt=Português"
    "es=Español"
    "fr=Français")

# The language files are built into the program: each becomes a C++ text, so that nothing is read at run time.
set(codes "")
set(names "")
set(declarations "")
set(files "")
foreach(entry ${ZEPHYN_LANGUAGES})
    zephyn_pair("${entry}" src/i18n/languages.cmake language name)
    string(APPEND codes "\"${language}\", ")
    string(APPEND names "{\"${language}\", \"${name}\"}, ")
    string(APPEND declarations "extern const std::string_view ${language};\n")
    string(APPEND files "${language}, ")

    set(input ${CMAKE_CURRENT_SOURCE_DIR}/i18n/languages/${language}.json)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/i18n/languages/${language}.cpp)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${language}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/i18n/embed_language.cmake
        DEPENDS ${input} ${CMAKE_CURRENT_SOURCE_DIR}/i18n/embed_language.cmake
        COMMENT "Embedding the language file ${language}.json"
        VERBATIM)
    target_sources(zephyn_i18n PRIVATE ${output})
endforeach()
list(LENGTH ZEPHYN_LANGUAGES count)

# Written only when the list changes, so that nothing is built again for nothing.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/i18n/language_list.h CONTENT "\
// Made by the build from src/i18n/languages.cmake; edit that list instead.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace zephyn::language_list {

/// The codes, in the order of the list.
inline constexpr std::array<std::string_view, ${count}> CODES{${codes}};
/// Each code with its name written in that language.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, ${count}> NAMES{{${names}}};

}  // namespace zephyn::language_list
")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/i18n/language_files.h CONTENT "\
// Made by the build from src/i18n/languages.cmake; edit that list instead. The language files' texts, as the build
// embedded them.
#pragma once

#include <array>
#include <string_view>

namespace zephyn::language_files {

${declarations}
/// In the order of the list.
inline std::array<std::string_view, ${count}> all() {
    return {${files}};
}

}  // namespace zephyn::language_files
")
