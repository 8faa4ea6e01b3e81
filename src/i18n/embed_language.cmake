# cmake -DINPUT=<file.json> -DOUTPUT=<file.cpp> -DNAME=<language> -P embed_language.cmake
# Writes the texts and country names of a language file as the text zephyn::language_files::<language>. What is
# embedded is the JSON as read here, written out again: a file that this reader refuses stops the build with its
# complaint, and one that it forgives (a comma too many) reaches the program as strict JSON, never as no texts.
file(READ ${INPUT} text)

foreach(part texts countries)
    string(JSON ${part} ERROR_VARIABLE error GET "${text}" ${part})
    if(error)
        message(FATAL_ERROR "${INPUT}: ${error}")
    endif()
endforeach()

set(delimiter "zephyn_json")
set(embedded "{\"texts\": ${texts}, \"countries\": ${countries}}")
string(FIND "${embedded}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds the sequence that ends its embedded text: )${delimiter}\"")
endif()

file(WRITE ${OUTPUT}.new "// Made by the build from ${NAME}.json; edit that file instead.
#include <string_view>

namespace zephyn::language_files {

extern const std::string_view ${NAME};
const std::string_view ${NAME} = R\"${delimiter}(${embedded})${delimiter}\";

}  // namespace zephyn::language_files
")
file(RENAME ${OUTPUT}.new ${OUTPUT})
