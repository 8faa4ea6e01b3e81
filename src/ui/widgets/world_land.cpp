#include "ui/widgets/world_land.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/log.h"
#include "ui/widgets/text.h"

namespace zephyn::kit {
namespace {

constexpr Logger logger{"ui_flet.main_window"};
constexpr const char* LAND_FILE = "land-50m.json";

using Arcs = std::vector<std::vector<QPointF>>;

// Each arc's points in degrees, undoing the deltas and the quantisation.
bool decode_arcs(const nlohmann::json& topology, Arcs& arcs) {
    const auto& transform = topology.value("transform", nlohmann::json::object());
    const auto scale = transform.value("scale", std::vector<double>{1.0, 1.0});
    const auto translate = transform.value("translate", std::vector<double>{0.0, 0.0});
    if (scale.size() != 2 || translate.size() != 2) return false;
    const bool quantised = transform.contains("scale");
    const auto& list = topology.at("arcs");
    if (!list.is_array()) return false;
    arcs.reserve(list.size());
    for (const auto& arc : list) {
        std::vector<QPointF> points;
        points.reserve(arc.size());
        double x = 0;
        double y = 0;
        for (const auto& position : arc) {
            if (!position.is_array() || position.size() < 2) return false;
            const double a = position[0].get<double>();
            const double b = position[1].get<double>();
            x = quantised ? x + a : a;
            y = quantised ? y + b : b;
            points.emplace_back(x * scale[0] + translate[0], y * scale[1] + translate[1]);
        }
        arcs.push_back(std::move(points));
    }
    return true;
}

// A ring that crosses the antimeridian jumps between +180 and -180. Its longitudes are made continuous, a ring
// that goes round a pole is closed over that pole, and what then lies beyond one edge of the map is drawn again
// at the other, so that no polygon spans the whole width.
void add_unwrapped(std::vector<QPointF>& points, QPainterPath& path) {
    double shift = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double step = points[i].x() + shift - points[i - 1].x();
        if (step > 180) shift -= 360;
        if (step < -180) shift += 360;
        points[i].rx() += shift;
    }
    const double west =
        std::min_element(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); })->x();
    const double east =
        std::max_element(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); })->x();
    if (std::abs(points.back().x() - points.front().x()) > 180) {
        double latitude = 0;
        for (const QPointF& point : points) latitude += point.y();
        const double pole = latitude < 0 ? -90.0 : 90.0;
        points.emplace_back(points.back().x(), pole);
        points.emplace_back(points.front().x(), pole);
    }
    const auto add = [&](double offset) {
        path.moveTo(points.front() + QPointF{offset, 0});
        for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i] + QPointF{offset, 0});
        path.closeSubpath();
    };
    add(0);
    if (west < -180) add(360);
    if (east > 180) add(-360);
}

// A ring is a list of arc indices; ~i stands for arc i reversed. Joined arcs share their end points.
bool add_ring(const nlohmann::json& ring, const Arcs& arcs, QPainterPath& path) {
    std::vector<QPointF> points;
    for (const auto& entry : ring) {
        if (!entry.is_number_integer()) return false;
        const auto index = entry.get<long long>();
        const auto arc = static_cast<std::size_t>(index < 0 ? ~index : index);
        if (arc >= arcs.size()) return false;
        const std::vector<QPointF>& line = arcs[arc];
        const std::size_t skip = points.empty() ? 0 : 1;
        if (index >= 0) {
            points.insert(points.end(), line.begin() + static_cast<std::ptrdiff_t>(std::min(skip, line.size())),
                          line.end());
        } else {
            points.insert(points.end(), line.rbegin() + static_cast<std::ptrdiff_t>(std::min(skip, line.size())),
                          line.rend());
        }
    }
    if (points.size() < 3) return true;
    add_unwrapped(points, path);
    return true;
}

bool add_polygon(const nlohmann::json& polygon, const Arcs& arcs, QPainterPath& path) {
    if (!polygon.is_array()) return false;
    for (const auto& ring : polygon) {
        if (!ring.is_array() || !add_ring(ring, arcs, path)) return false;
    }
    return true;
}

bool add_geometry(const nlohmann::json& geometry, const Arcs& arcs, QPainterPath& path) {
    const std::string type = geometry.value("type", "");
    if (type == "GeometryCollection") {
        for (const auto& part : geometry.value("geometries", nlohmann::json::array())) {
            if (!add_geometry(part, arcs, path)) return false;
        }
        return true;
    }
    const auto& rings = geometry.value("arcs", nlohmann::json::array());
    if (type == "Polygon") return add_polygon(rings, arcs, path);
    if (type == "MultiPolygon") {
        for (const auto& polygon : rings) {
            if (!add_polygon(polygon, arcs, path)) return false;
        }
        return true;
    }
    return true;  // points and lines have no land to fill
}

}  // namespace

QPainterPath land_from_topology(std::string_view topology) {
    const auto document = nlohmann::json::parse(topology, nullptr, false);
    if (document.is_discarded() || !document.is_object() || document.value("type", "") != "Topology") return {};
    try {
        Arcs arcs;
        if (!document.contains("arcs") || !decode_arcs(document, arcs)) return {};
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        const nlohmann::json objects = document.value("objects", nlohmann::json::object());
        if (!objects.is_object()) return {};
        for (const auto& object : objects) {
            if (!add_geometry(object, arcs, path)) return {};
        }
        return path;
    } catch (const nlohmann::json::exception&) {
        return {};  // a value of the wrong kind where a number belongs
    }
}

const QPainterPath& world_land(const std::filesystem::path& assets_dir) {
    static QHash<QString, QPainterPath> loaded;
    const std::filesystem::path file = assets_dir / "map" / LAND_FILE;
    const QString key = kit::qt(path_text(file));
    if (const auto found = loaded.constFind(key); found != loaded.constEnd()) return *found;
    QPainterPath land;
    try {
        land = land_from_topology(read_file(file));
        if (land.isEmpty()) logger.warning("The map outline {} holds no land", path_text(file));
    } catch (const FileError&) {
        logger.warning("The map outline {} could not be read", path_text(file));
    }
    return *loaded.insert(key, land);
}

}  // namespace zephyn::kit
