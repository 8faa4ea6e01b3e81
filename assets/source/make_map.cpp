// Draws the world map's background ahead, for each usual pixel ratio, from the land file that make_land wrote:
// make_map <land file> <folder>. Built for the build machine against its own Qt, which is of the program's version, and
// with the program's own drawing code, so that the pictures are the ones that the program would draw.
#include <QImageWriter>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "ui/widgets/map_background.h"
#include "ui/widgets/world_land.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_map <land file> <folder>\n";
        return 2;
    }
    std::ifstream in{argv[1], std::ios::binary};
    const std::string bytes{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    using namespace zephyn::kit;
    const QPainterPath land = land_from_file(bytes, map_projection(MAP_SIZE));
    if (land.isEmpty()) {
        std::cerr << "make_map: " << argv[1] << " holds no land\n";
        return 1;
    }
    for (const qreal ratio : DRAWN_AHEAD_RATIOS) {
        const QString file = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/') + drawn_ahead_file(ratio);
        QImageWriter writer{file, "png"};
        // The smallest file: the program reads it once, at its first frame.
        writer.setCompression(9);
        if (!writer.write(draw_map_background(MAP_SIZE, ratio, land))) {
            std::cerr << "make_map: cannot write " << file.toStdString() << ": " << writer.errorString().toStdString()
                      << "\n";
            return 1;
        }
    }
    return 0;
}
