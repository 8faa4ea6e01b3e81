#include "ui/widgets/world_land.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace zephyn::kit {
namespace {

constexpr std::string_view MAGIC{"ZLAND\1\0\0", 8};

// Reads little-endian numbers from the front of the bytes, and says when they ran out.
struct Reader {
    std::string_view rest;

    bool take(std::size_t size, std::uint64_t& value) {
        if (rest.size() < size) return false;
        value = 0;
        for (std::size_t byte = 0; byte < size; ++byte) {
            value |= std::uint64_t{static_cast<unsigned char>(rest[byte])} << (8 * byte);
        }
        rest.remove_prefix(size);
        return true;
    }
    bool count(std::size_t& value, std::size_t each) {
        std::uint64_t read = 0;
        if (!take(4, read) || read > rest.size() / each) return false;  // more than the bytes left could hold
        value = static_cast<std::size_t>(read);
        return true;
    }
    bool point(QPointF& value) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        if (!take(8, x) || !take(8, y)) return false;
        value = {std::bit_cast<double>(x), std::bit_cast<double>(y)};
        return true;
    }
};

// Every point and the closing line of every ring: the path is made at its full size once, where growing it would
// hold the old and the new copy at once.
std::size_t elements_of(Reader reader, std::size_t rings) {
    std::size_t elements = 0;
    for (std::size_t ring = 0; ring < rings; ++ring) {
        std::size_t points = 0;
        if (!reader.count(points, 16) || reader.rest.size() < points * 16) return 0;
        reader.rest.remove_prefix(points * 16);
        elements += points + 1;
    }
    return elements;
}

}  // namespace

QPainterPath land_from_file(std::string_view bytes, const QTransform& projection) {
    if (!bytes.starts_with(MAGIC)) return {};
    Reader reader{bytes.substr(MAGIC.size())};
    std::size_t rings = 0;
    if (!reader.count(rings, 4)) return {};
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.reserve(static_cast<int>(std::min<std::size_t>(elements_of(reader, rings), 1U << 24U)));
    for (std::size_t ring = 0; ring < rings; ++ring) {
        std::size_t points = 0;
        QPointF point;
        if (!reader.count(points, 16) || points == 0 || !reader.point(point)) return {};
        path.moveTo(projection.map(point));
        for (std::size_t index = 1; index < points; ++index) {
            if (!reader.point(point)) return {};
            path.lineTo(projection.map(point));
        }
        path.closeSubpath();
    }
    if (!reader.rest.empty()) return {};
    return path;
}

}  // namespace zephyn::kit
