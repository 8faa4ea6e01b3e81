# The language files are built into the program: each becomes a C++ text, so that nothing is read at run time.
foreach(language en pt es fr)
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
