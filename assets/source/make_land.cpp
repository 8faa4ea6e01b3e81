// Writes the world map's land file (land_file.h) from a TopoJSON topology: make_land <topology.json> <land file>.
// Built and run on the build machine, so that the program reads a few hundred kilobytes of ready rings at its start
// instead of parsing half a megabyte of JSON.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "land_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_land <topology.json> <land file>\n";
        return 2;
    }
    std::ifstream in{argv[1], std::ios::binary};
    const std::string topology{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    const auto rings = zephyn::land_file::rings_of_topology(topology);
    if (!in.good() && !in.eof()) {
        std::cerr << "make_land: cannot read " << argv[1] << "\n";
        return 1;
    }
    if (!rings || rings->empty()) {
        std::cerr << "make_land: " << argv[1] << " holds no land\n";
        return 1;
    }
    std::ofstream out{argv[2], std::ios::binary | std::ios::trunc};
    out << zephyn::land_file::file_of(*rings);
    out.close();
    if (!out) {
        std::cerr << "make_land: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
