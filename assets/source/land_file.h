// The land of the world map, turned at build time from a TopoJSON topology (quantised, delta-encoded arcs shared
// between rings) into the small binary file that the map reads in a millisecond: its rings in degrees, x the
// longitude and y the latitude, already freed of detail finer than the map shows and unwrapped at the antimeridian.
// Header-only and free of Qt, so that the build machine's own compiler can build the tool whatever the target.
//
// The file: the 8 bytes "ZLAND\1\0\0", a 32-bit ring count, then each ring as a 32-bit point count followed by its
// points, each two IEEE doubles (x, y); every number little-endian. A ring is drawn closed; rings fill by the
// odd-even rule, so that holes stay holes.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zephyn::land_file {

inline constexpr std::string_view MAGIC{"ZLAND\1\0\0", 8};

struct Point {
    double x;
    double y;
};
using Ring = std::vector<Point>;

/// Points of a ring closer than this to the one kept before them, in degrees, are dropped: a fifth of a pixel of the
/// map at twice its size. The coasts look the same, and the path, and the drawing of it, shrink to a fraction.
inline constexpr double DETAIL = 0.05;

namespace detail {

using Arcs = std::vector<Ring>;

// The arcs are most of the topology. They are taken out of the document while it is read, each as it ends, so that
// the parse never holds them all as JSON values; their raw positions are turned into degrees once the transform,
// which may come after them, is known.
struct ArcReader {
    Arcs raw;
    bool in_arcs = false;
    bool broken = false;

    bool operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth == 1 && event == Event::key) {
            in_arcs = parsed.is_string() && parsed.get_ref<const std::string&>() == "arcs";
        }
        if (!in_arcs || depth != 2 || event != Event::array_end) return true;
        Ring points;
        points.reserve(parsed.size());
        for (const auto& position : parsed) {
            if (!position.is_array() || position.size() < 2 || !position[0].is_number() || !position[1].is_number()) {
                broken = true;
                break;
            }
            points.push_back({position[0].get<double>(), position[1].get<double>()});
        }
        raw.push_back(std::move(points));
        return false;
    }
};

// Each arc's points in degrees, undoing the deltas and the quantisation.
inline bool decode_arcs(const nlohmann::json& topology, Arcs& arcs) {
    const auto& transform = topology.value("transform", nlohmann::json::object());
    const auto scale = transform.value("scale", std::vector<double>{1.0, 1.0});
    const auto translate = transform.value("translate", std::vector<double>{0.0, 0.0});
    if (scale.size() != 2 || translate.size() != 2) return false;
    const bool quantised = transform.contains("scale");
    for (auto& points : arcs) {
        double x = 0;
        double y = 0;
        for (Point& point : points) {
            x = quantised ? x + point.x : point.x;
            y = quantised ? y + point.y : point.y;
            point = {x * scale[0] + translate[0], y * scale[1] + translate[1]};
        }
    }
    return true;
}

// A ring that crosses the antimeridian jumps between +180 and -180. Its longitudes are made continuous, a ring that
// goes round a pole is closed over that pole, and what then lies beyond one edge of the map is drawn again at the
// other, so that no polygon spans the whole width.
inline void add_unwrapped(Ring& points, std::vector<Ring>& rings) {
    double shift = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double step = points[i].x + shift - points[i - 1].x;
        if (step > 180) shift -= 360;
        if (step < -180) shift += 360;
        points[i].x += shift;
    }
    const auto by_x = [](Point a, Point b) { return a.x < b.x; };
    const double west = std::min_element(points.begin(), points.end(), by_x)->x;
    const double east = std::max_element(points.begin(), points.end(), by_x)->x;
    if (std::abs(points.back().x - points.front().x) > 180) {
        double latitude = 0;
        for (const Point& point : points) latitude += point.y;
        const double pole = latitude < 0 ? -90.0 : 90.0;
        points.push_back({points.back().x, pole});
        points.push_back({points.front().x, pole});
    }
    const auto add = [&](double offset) {
        Ring& ring = rings.emplace_back();
        ring.reserve(points.size());
        for (const Point& point : points) ring.push_back({point.x + offset, point.y + 0.0});
    };
    add(0);
    if (west < -180) add(360);
    if (east > 180) add(-360);
}

// The ring without the points that lie within DETAIL of the point kept before them; its last point stays.
inline void drop_fine_detail(Ring& points) {
    if (points.size() < 3) return;
    std::size_t kept = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double dx = points[i].x - points[kept].x;
        const double dy = points[i].y - points[kept].y;
        if (std::abs(dx) >= DETAIL || std::abs(dy) >= DETAIL) points[++kept] = points[i];
    }
    points[++kept] = points.back();
    points.resize(kept + 1);
}

// A ring is a list of arc indices; ~i stands for arc i reversed. Joined arcs share their end points.
inline bool add_ring(const nlohmann::json& ring, const Arcs& arcs, std::vector<Ring>& rings) {
    Ring points;
    for (const auto& entry : ring) {
        if (!entry.is_number_integer()) return false;
        const auto index = entry.get<long long>();
        const auto arc = static_cast<std::size_t>(index < 0 ? ~index : index);
        if (arc >= arcs.size()) return false;
        const Ring& line = arcs[arc];
        const std::size_t skip = points.empty() ? 0 : 1;
        if (index >= 0) {
            points.insert(points.end(), line.begin() + static_cast<std::ptrdiff_t>(std::min(skip, line.size())),
                          line.end());
        } else {
            points.insert(points.end(), line.rbegin() + static_cast<std::ptrdiff_t>(std::min(skip, line.size())),
                          line.rend());
        }
    }
    drop_fine_detail(points);
    if (points.size() < 3) return true;  // an islet smaller than a pixel
    add_unwrapped(points, rings);
    return true;
}

inline bool add_polygon(const nlohmann::json& polygon, const Arcs& arcs, std::vector<Ring>& rings) {
    if (!polygon.is_array()) return false;
    for (const auto& ring : polygon) {
        if (!ring.is_array() || !add_ring(ring, arcs, rings)) return false;
    }
    return true;
}

inline bool add_geometry(const nlohmann::json& geometry, const Arcs& arcs, std::vector<Ring>& rings) {
    const std::string type = geometry.value("type", "");
    if (type == "GeometryCollection") {
        for (const auto& part : geometry.value("geometries", nlohmann::json::array())) {
            if (!add_geometry(part, arcs, rings)) return false;
        }
        return true;
    }
    const auto& polygons = geometry.value("arcs", nlohmann::json::array());
    if (type == "Polygon") return add_polygon(polygons, arcs, rings);
    if (type == "MultiPolygon") {
        for (const auto& polygon : polygons) {
            if (!add_polygon(polygon, arcs, rings)) return false;
        }
        return true;
    }
    return true;  // points and lines have no land to fill
}

inline void put_u32(std::string& out, std::uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) out += static_cast<char>((value >> (8 * byte)) & 0xffU);
}

inline void put_double(std::string& out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int byte = 0; byte < 8; ++byte) out += static_cast<char>((bits >> (8 * byte)) & 0xffU);
}

}  // namespace detail

/// The rings of every polygon of every object of `topology`; nothing for a text that is not such a topology or
/// refers to arcs it lacks.
inline std::optional<std::vector<Ring>> rings_of_topology(std::string_view topology) {
    detail::ArcReader reader;
    const auto document = nlohmann::json::parse(topology, std::ref(reader), false);
    if (document.is_discarded() || !document.is_object() || document.value("type", "") != "Topology") {
        return std::nullopt;
    }
    try {
        detail::Arcs& arcs = reader.raw;
        const auto listed = document.find("arcs");
        if (reader.broken || listed == document.end() || !listed->is_array() || !detail::decode_arcs(document, arcs)) {
            return std::nullopt;
        }
        const nlohmann::json objects = document.value("objects", nlohmann::json::object());
        if (!objects.is_object()) return std::nullopt;
        std::vector<Ring> rings;
        for (const auto& object : objects) {
            if (!detail::add_geometry(object, arcs, rings)) return std::nullopt;
        }
        return rings;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a value of the wrong kind where a number belongs
    }
}

/// The bytes of the file for `rings`.
inline std::string file_of(const std::vector<Ring>& rings) {
    std::string out{MAGIC};
    detail::put_u32(out, static_cast<std::uint32_t>(rings.size()));
    for (const Ring& ring : rings) {
        detail::put_u32(out, static_cast<std::uint32_t>(ring.size()));
        for (const Point& point : ring) {
            detail::put_double(out, point.x);
            detail::put_double(out, point.y);
        }
    }
    return out;
}

}  // namespace zephyn::land_file
