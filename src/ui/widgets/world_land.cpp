#include "ui/widgets/world_land.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/log.h"
#include "support/thread.h"

namespace zephyn::kit {
namespace {

constexpr Logger logger{"ui_flet.main_window"};
constexpr const char* LAND_FILE = "land-50m.json";
/// Points of a ring closer than this to the one kept before them, in degrees, are dropped: a fifth of a pixel of the
/// map at twice its size. The coasts look the same, and the path, and the drawing of it, shrink to a fraction.
constexpr double DETAIL = 0.05;

using Arcs = std::vector<std::vector<QPointF>>;

// The arcs are most of the file. They are taken out of the document while it is read, each as it ends, so that the
// parse never holds them all as JSON values; their raw positions are kept here and turned into degrees once the
// transform, which may come after them, is known.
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
        std::vector<QPointF> points;
        points.reserve(parsed.size());
        for (const auto& position : parsed) {
            if (!position.is_array() || position.size() < 2 || !position[0].is_number() || !position[1].is_number()) {
                broken = true;
                break;
            }
            points.emplace_back(position[0].get<double>(), position[1].get<double>());
        }
        raw.push_back(std::move(points));
        return false;
    }
};

// Each arc's points in degrees, undoing the deltas and the quantisation.
bool decode_arcs(const nlohmann::json& topology, Arcs& arcs) {
    const auto& transform = topology.value("transform", nlohmann::json::object());
    const auto scale = transform.value("scale", std::vector<double>{1.0, 1.0});
    const auto translate = transform.value("translate", std::vector<double>{0.0, 0.0});
    if (scale.size() != 2 || translate.size() != 2) return false;
    const bool quantised = transform.contains("scale");
    for (auto& points : arcs) {
        double x = 0;
        double y = 0;
        for (QPointF& point : points) {
            x = quantised ? x + point.x() : point.x();
            y = quantised ? y + point.y() : point.y();
            point = {x * scale[0] + translate[0], y * scale[1] + translate[1]};
        }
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

// The ring without the points that lie within DETAIL of the point kept before them; its last point stays.
void drop_fine_detail(std::vector<QPointF>& points) {
    if (points.size() < 3) return;
    std::size_t kept = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const QPointF step = points[i] - points[kept];
        if (std::abs(step.x()) >= DETAIL || std::abs(step.y()) >= DETAIL) points[++kept] = points[i];
    }
    points[++kept] = points.back();
    points.resize(kept + 1);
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
    drop_fine_detail(points);
    if (points.size() < 3) return true;  // an islet smaller than a pixel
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
    ArcReader reader;
    const auto document = nlohmann::json::parse(topology, std::ref(reader), false);
    if (document.is_discarded() || !document.is_object() || document.value("type", "") != "Topology") return {};
    try {
        Arcs& arcs = reader.raw;
        const auto listed = document.find("arcs");
        if (reader.broken || listed == document.end() || !listed->is_array() || !decode_arcs(document, arcs)) return {};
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

namespace {

QPainterPath read_land(const std::filesystem::path& file) {
    try {
        QPainterPath land = land_from_topology(read_file(file));
        if (land.isEmpty()) logger.warning("The map outline {} holds no land", path_text(file));
        return land;
    } catch (const FileError&) {
        logger.warning("The map outline {} could not be read", path_text(file));
        return {};
    }
}

// One read per file and process, whichever thread asks first; the others wait for it.
std::shared_future<QPainterPath> land_of(const std::filesystem::path& assets_dir, bool on_worker) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_future<QPainterPath>> loads;
    const std::filesystem::path file = assets_dir / "map" / LAND_FILE;
    auto promise = std::make_shared<std::promise<QPainterPath>>();
    std::shared_future<QPainterPath> land;
    {
        const std::lock_guard lock{mutex};
        if (const auto found = loads.find(file); found != loads.end()) return found->second;
        land = loads.emplace(file, promise->get_future().share()).first->second;
    }
    // Whatever happens, the promise is kept, so that no map waits for ever.
    const auto read = [file, promise] {
        QPainterPath path;
        try {
            path = read_land(file);
        } catch (const std::exception&) {
            logger.exception("The map outline could not be read");
        }
        promise->set_value(std::move(path));
    };
    try {
        if (on_worker) {
            start_thread("map-land", read);
            return land;
        }
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): read it here instead
    }
    read();
    return land;
}

}  // namespace

void preload_world_land(const std::filesystem::path& assets_dir) {
    land_of(assets_dir, true);
}

const QPainterPath& world_land(const std::filesystem::path& assets_dir) {
    static std::map<std::filesystem::path, QPainterPath> kept;  // the UI thread's own copies
    const auto found = kept.find(assets_dir);
    if (found != kept.end()) return found->second;
    return kept.emplace(assets_dir, land_of(assets_dir, false).get()).first->second;
}

}  // namespace zephyn::kit
