# The DLLs and plug-ins that a Windows program of ours needs beside it.

set(WINDOWS_LIBRARIES "")
foreach(library libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    file(REAL_PATH ${path} path)
    list(APPEND WINDOWS_LIBRARIES ${path})
endforeach()
foreach(module Core Gui Widgets Network)
    list(APPEND WINDOWS_LIBRARIES ${QT6_INSTALL_PREFIX}/bin/Qt6${module}.dll)
endforeach()
set(WINDOWS_PLUGINS platforms/qwindows.dll tls/qschannelbackend.dll imageformats/qico.dll)

if(ZEPHYN_DEVELOPMENT)
    list(APPEND WINDOWS_LIBRARIES ${QT6_INSTALL_PREFIX}/bin/Qt6Test.dll)
    list(APPEND WINDOWS_PLUGINS platforms/qoffscreen.dll)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-test.sh)
endif()

file(COPY ${WINDOWS_LIBRARIES} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
foreach(plugin ${WINDOWS_PLUGINS})
    configure_file(${QT6_INSTALL_PREFIX}/plugins/${plugin} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/plugins/${plugin} COPYONLY)
endforeach()
