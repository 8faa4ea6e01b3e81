// The land of the world map, read from a TopoJSON topology (quantised, delta-encoded arcs shared between rings) into
// one path in degrees: x is the longitude, y the latitude. Any thread; world_land is for the UI thread.
#pragma once

#include <QPainterPath>
#include <filesystem>
#include <string_view>

namespace zephyn::kit {

/// The polygons of every object of `topology`, rings closed, holes kept by the odd-even rule; an empty path for a
/// text that is not such a topology or refers to arcs it lacks.
QPainterPath land_from_topology(std::string_view topology);

/// The land of the file that the build puts at `assets_dir`/map, read once per process; empty when it is missing.
/// UI thread; it waits for a read that preload_world_land began.
const QPainterPath& world_land(const std::filesystem::path& assets_dir);

/// Begins that read on a thread of its own, so that the first map need not wait for it. Any thread.
void preload_world_land(const std::filesystem::path& assets_dir);

}  // namespace zephyn::kit
