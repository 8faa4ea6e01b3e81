# The program's assets, made from pinned packages and our own drawings into the "assets" folder beside the executable.
# Nothing made here is committed.

set(ASSETS_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/assets)
set(ASSET_SOURCES ${PROJECT_SOURCE_DIR}/assets)

# The npm packages, installed once for each change of the lock file.
set(NPM_DIR ${PROJECT_BINARY_DIR}/npm)
file(SHA256 ${ASSET_SOURCES}/package-lock.json lock_hash)
if(NOT EXISTS ${NPM_DIR}/${lock_hash})
    find_program(NPM npm REQUIRED)
    file(REMOVE_RECURSE ${NPM_DIR})
    file(COPY ${ASSET_SOURCES}/package.json ${ASSET_SOURCES}/package-lock.json DESTINATION ${NPM_DIR})
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
        WORKING_DIRECTORY ${NPM_DIR} COMMAND_ERROR_IS_FATAL ANY)
    file(TOUCH ${NPM_DIR}/${lock_hash})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ASSET_SOURCES}/package-lock.json)
set(NODE_MODULES ${NPM_DIR}/node_modules)

set(asset_outputs "")

# zephyn_copy_asset(<source> <destination below assets/>)
function(zephyn_copy_asset source destination)
    add_custom_command(OUTPUT ${ASSETS_DIR}/${destination}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${ASSETS_DIR}/${destination}
        DEPENDS ${source} VERBATIM)
    set(asset_outputs ${asset_outputs} ${ASSETS_DIR}/${destination} PARENT_SCOPE)
endfunction()

set(FONT_PACKAGE ${NODE_MODULES}/@expo-google-fonts/space-grotesk)
foreach(weight 300Light 400Regular 500Medium 600SemiBold 700Bold)
    string(REGEX REPLACE "^[0-9]+" "" name ${weight})
    zephyn_copy_asset(${FONT_PACKAGE}/${weight}/SpaceGrotesk_${weight}.ttf fonts/SpaceGrotesk-${name}.ttf)
endforeach()
zephyn_copy_asset(${FONT_PACKAGE}/LICENSE_FONT licenses/SpaceGrotesk-OFL.txt)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# The Material icon font, from Debian's package, for the glyphs that the kit draws at any size.
find_file(MATERIAL_ICONS_FONT MaterialIcons-Regular.ttf REQUIRED
    PATHS /usr/share/fonts/truetype/material-design-icons-iconfont NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(MATERIAL_ICONS_LICENSE copyright REQUIRED
    PATHS /usr/share/doc/fonts-material-design-icons-iconfont NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
# Under the program's own family name (name_icon_font.py says why), by the system's Python, which has fontTools.
find_program(FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ICON_FONT ${ASSETS_DIR}/fonts/ZephynIcons-Regular.ttf)
add_custom_command(OUTPUT ${ICON_FONT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ASSETS_DIR}/fonts
    COMMAND ${FONT_PYTHON} ${ASSET_SOURCES}/source/name_icon_font.py ${MATERIAL_ICONS_FONT} ${ICON_FONT} "Zephyn Icons"
    DEPENDS ${ASSET_SOURCES}/source/name_icon_font.py ${MATERIAL_ICONS_FONT} VERBATIM)
list(APPEND asset_outputs ${ICON_FONT})
zephyn_copy_asset(${MATERIAL_ICONS_LICENSE} licenses/MaterialIcons-Apache-2.0.txt)

# The country flags as PNG, three times the 22 x 14 box they are shown in, so they stay sharp at 200 %.
set(FLAG_PACKAGE ${NODE_MODULES}/flag-icons)
file(GLOB flag_svgs ${FLAG_PACKAGE}/flags/4x3/??.svg)
foreach(svg ${flag_svgs})
    get_filename_component(code ${svg} NAME_WE)
    set(png ${ASSETS_DIR}/flags/${code}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ASSETS_DIR}/flags
        COMMAND ${RSVG_CONVERT} -w 64 -h 48 ${svg} -o ${png}
        DEPENDS ${svg} VERBATIM)
    list(APPEND asset_outputs ${png})
endforeach()
# The square flags, which the connect button shows cut round at 54 px: 128 px keeps them sharp at 200 %.
file(GLOB round_flag_svgs ${FLAG_PACKAGE}/flags/1x1/??.svg)
foreach(svg ${round_flag_svgs})
    get_filename_component(code ${svg} NAME_WE)
    set(png ${ASSETS_DIR}/flags/round/${code}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ASSETS_DIR}/flags/round
        COMMAND ${RSVG_CONVERT} -w 128 -h 128 ${svg} -o ${png}
        DEPENDS ${svg} VERBATIM)
    list(APPEND asset_outputs ${png})
endforeach()
zephyn_copy_asset(${FLAG_PACKAGE}/LICENSE licenses/flag-icons-MIT.txt)

# The land of the world map, turned from TopoJSON into ready rings by a small program built for the build machine,
# so that the map reads it in a millisecond when it is first drawn.
set(ATLAS_PACKAGE ${NODE_MODULES}/world-atlas)
find_program(HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(LAND_MAKER ${PROJECT_BINARY_DIR}/map/make_land)
set(LAND_FILE ${ASSETS_DIR}/map/land.bin)
add_custom_command(OUTPUT ${LAND_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/map ${ASSETS_DIR}/map
    COMMAND ${HOST_CXX} -std=c++20 -O1 ${ASSET_SOURCES}/source/make_land.cpp -o ${LAND_MAKER}
    COMMAND ${LAND_MAKER} ${ATLAS_PACKAGE}/land-50m.json ${LAND_FILE}
    DEPENDS ${ASSET_SOURCES}/source/make_land.cpp ${ASSET_SOURCES}/source/land_file.h ${ATLAS_PACKAGE}/land-50m.json
    VERBATIM)
list(APPEND asset_outputs ${LAND_FILE})

# The map's background drawn ahead from that land for the usual pixel ratios, by the program's own drawing code built
# for the build machine against its Qt (of the program's version), so that the first frame needs no drawing of the
# land: the program reads a picture in a few milliseconds where drawing it takes some forty.
find_program(HOST_PKG_CONFIG pkg-config REQUIRED NO_CMAKE_FIND_ROOT_PATH)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_SYSROOT_DIR
        ${HOST_PKG_CONFIG} --cflags --libs Qt6Gui
    OUTPUT_VARIABLE host_qt_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(host_qt_flags UNIX_COMMAND "${host_qt_flags}")
set(MAP_MAKER ${PROJECT_BINARY_DIR}/map/make_map)
set(map_sources ${ASSET_SOURCES}/source/make_map.cpp ${PROJECT_SOURCE_DIR}/src/ui/widgets/map_background.cpp
    ${PROJECT_SOURCE_DIR}/src/ui/widgets/world_land.cpp)
set(map_pictures "")
# The ratios of DRAWN_AHEAD_RATIOS (src/ui/widgets/map_background.h), whose pictures the tool writes.
foreach(ratio 1 1.25 1.5 1.75 2)
    list(APPEND map_pictures ${ASSETS_DIR}/map/world@${ratio}x.png)
endforeach()
add_custom_command(OUTPUT ${map_pictures}
    COMMAND ${HOST_CXX} -std=c++20 -O2 -fPIC -I${PROJECT_SOURCE_DIR}/src ${map_sources} ${host_qt_flags}
        -o ${MAP_MAKER}
    COMMAND ${MAP_MAKER} ${LAND_FILE} ${ASSETS_DIR}/map
    DEPENDS ${map_sources} ${PROJECT_SOURCE_DIR}/src/ui/widgets/map_background.h
        ${PROJECT_SOURCE_DIR}/src/ui/widgets/world_land.h ${PROJECT_SOURCE_DIR}/src/ui/widgets/theme.h ${LAND_FILE}
    VERBATIM)
list(APPEND asset_outputs ${map_pictures})
zephyn_copy_asset(${ATLAS_PACKAGE}/LICENSE licenses/world-atlas-ISC.txt)

# The icon, in the sizes that Windows picks from, as one .ico and as a PNG for the window.
find_program(ICOTOOL icotool REQUIRED)
set(ICON_SVG ${ASSET_SOURCES}/source/zephyn-icon.svg)
set(icon_pngs "")
foreach(size 16 24 32 48 64 256)
    set(png ${PROJECT_BINARY_DIR}/icon/zephyn-${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icon
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${ICON_SVG} -o ${png}
        DEPENDS ${ICON_SVG} VERBATIM)
    list(APPEND icon_pngs ${png})
endforeach()
set(ZEPHYN_ICON ${ASSETS_DIR}/icons/zephyn.ico)
add_custom_command(OUTPUT ${ZEPHYN_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ASSETS_DIR}/icons
    COMMAND ${ICOTOOL} -c -o ${ZEPHYN_ICON} ${icon_pngs}
    DEPENDS ${icon_pngs} VERBATIM)
zephyn_copy_asset(${PROJECT_BINARY_DIR}/icon/zephyn-256.png icons/zephyn.png)
list(APPEND asset_outputs ${ZEPHYN_ICON})

# The two sound effects, synthesised by a small program built for the build machine, whatever the target.
set(SOUND_MAKER ${PROJECT_BINARY_DIR}/sounds/make_sounds)
set(sound_files ${ASSETS_DIR}/sounds/connect.wav ${ASSETS_DIR}/sounds/disconnect.wav)
add_custom_command(OUTPUT ${sound_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/sounds ${ASSETS_DIR}/sounds
    COMMAND ${HOST_CXX} -std=c++20 -O1 ${ASSET_SOURCES}/source/make_sounds.cpp -o ${SOUND_MAKER}
    COMMAND ${SOUND_MAKER} ${ASSETS_DIR}/sounds
    DEPENDS ${ASSET_SOURCES}/source/make_sounds.cpp VERBATIM)
list(APPEND asset_outputs ${sound_files})

add_custom_target(zephyn_assets ALL DEPENDS ${asset_outputs})
