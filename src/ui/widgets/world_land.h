// The land of the world map, from the file that the build prepares (assets/source/land_file.h): one path in degrees,
// x the longitude and y the latitude. Qt's painter paths only, so that the build machine's tool reads it too. Any
// thread.
#pragma once

#include <QPainterPath>
#include <QTransform>
#include <string_view>

namespace zephyn::kit {

/// The rings of a land file, each closed, holes kept by the odd-even rule, every point mapped by `projection` as it is
/// read; an empty path for bytes that are not such a file or end before it does.
QPainterPath land_from_file(std::string_view bytes, const QTransform& projection = {});

}  // namespace zephyn::kit
