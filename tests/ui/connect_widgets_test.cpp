#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include <gmock/gmock.h>

#include "assets/source/land_file.h"
#include "i18n/i18n.h"
#include "tests/harness/temp_folder.h"
#include "ui/widgets/connect_button.h"
#include "ui/widgets/flag.h"
#include "ui/widgets/map_background.h"
#include "ui/widgets/ring.h"
#include "ui/widgets/text.h"
#include "ui/widgets/world_land.h"
#include "ui/widgets/world_map.h"

namespace zephyn::kit {
namespace {

namespace fs = std::filesystem;
using Look = ConnectButton::Look;

fs::path assets() {
    return fs::path{QCoreApplication::applicationDirPath().toStdString()} / "assets";
}

/// Calls `seen` with each of `widgets` that is painted.
class PaintSpy final : public QObject {
public:
    PaintSpy(std::initializer_list<QWidget*> widgets, std::function<void(QObject*)> seen) : _seen{std::move(seen)} {
        for (QWidget* widget : widgets) widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) _seen(watched);
        return false;
    }

private:
    std::function<void(QObject*)> _seen;
};

class ConnectWidgets : public testing::Test {
protected:
    void SetUp() override {
        set_language("en");
        window.resize(960, 700);
        tab = new QWidget{&window};
        tab->setGeometry(0, 0, 960, 700);
        button = new ConnectButton{tab};
        button->move(20, 20);
        map = new WorldMap{assets(), tab};
        map->move(20, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    QWidget* tab = nullptr;  // stands for the Connection tab, which the tab bar hides for another
    ConnectButton* button = nullptr;
    WorldMap* map = nullptr;
};

TEST(WorldMapProjection, MapsLongitudeAndLatitudeLinearlyWithoutClamping) {
    struct Case {
        LatLng position;
        QSize size;
        QPointF expected;
    };
    const std::vector<Case> cases{
        {{90, -180}, {680, 340}, {0, 0}},
        {{-90, 180}, {680, 340}, {680, 340}},
        {{0, 0}, {680, 340}, {340, 170}},
        {{51.1657, 10.4515}, {680, 340}, {(10.4515 + 180) / 360 * 680, (90 - 51.1657) / 180 * 340}},
        {{-23.55, -46.63}, {1360, 680}, {(180 - 46.63) / 360 * 1360, (90 + 23.55) / 180 * 680}},
        {{100, 200}, {360, 180}, {380, -10}},  // outside the world stays outside the map
    };
    for (const Case& each : cases) {
        const QPointF at = WorldMap::project(each.position, each.size);
        EXPECT_NEAR(at.x(), each.expected.x(), 1e-9) << each.position.latitude << ", " << each.position.longitude;
        EXPECT_NEAR(at.y(), each.expected.y(), 1e-9) << each.position.latitude << ", " << each.position.longitude;
    }
}

// The land as the map reads it from the file that the build writes from `topology`; empty for one the build refuses.
QPainterPath land_from_topology(const std::string& topology) {
    const auto rings = land_file::rings_of_topology(topology);
    return rings ? land_from_file(land_file::file_of(*rings)) : QPainterPath{};
}

TEST(WorldLand, DecodesQuantisedSharedArcsAndRejectsBrokenTopologies) {
    // Two squares side by side that share their middle edge (arc 1, walked backwards by the second square), on a
    // grid of one degree a step from (10, 20).
    const std::string topology = R"({"type": "Topology", "transform": {"scale": [1, 1], "translate": [10, 20]},
        "objects": {"land": {"type": "GeometryCollection", "geometries": [
            {"type": "Polygon", "arcs": [[0, 1]]}, {"type": "MultiPolygon", "arcs": [[[2, -2]]]}]}},
        "arcs": [[[10, 0], [-10, 0], [0, 10], [10, 0]], [[10, 10], [0, -10]], [[10, 10], [10, 0], [0, -10], [-10, 0]]]})";
    const QPainterPath land = land_from_topology(topology);
    EXPECT_TRUE(land.contains(QPointF{15, 25}));
    EXPECT_TRUE(land.contains(QPointF{25, 25}));
    EXPECT_FALSE(land.contains(QPointF{35, 25}));
    EXPECT_EQ(land.boundingRect(), (QRectF{QPointF{10, 20}, QPointF{30, 30}}));

    // An island across the antimeridian, from 170 to -170 (190): it shows at both edges, not across the world.
    const QPainterPath island = land_from_topology(R"({"type": "Topology", "objects": {"fiji":
        {"type": "Polygon", "arcs": [[0]]}}, "arcs": [[[170, -15], [-170, -15], [-170, -20], [170, -20], [170, -15]]]})");
    for (const QPointF inside : {QPointF{175, -17}, QPointF{-175, -17}}) EXPECT_TRUE(island.contains(inside));
    EXPECT_FALSE(island.contains(QPointF{0, -17}));
    // A ring round a pole is closed over the pole.
    const QPainterPath cap = land_from_topology(R"({"type": "Topology", "objects": {"south":
        {"type": "Polygon", "arcs": [[0]]}}, "arcs": [[[-180, -70], [-60, -65], [60, -70], [180, -70]]]})");
    EXPECT_TRUE(cap.contains(QPointF{0, -80}));
    EXPECT_FALSE(cap.contains(QPointF{0, -50}));

    for (const std::string& broken : {
             std::string{"not json"},
             std::string{R"({"type": "FeatureCollection", "arcs": []})"},
             std::string{R"({"type": "Topology", "objects": {"a": {"type": "Polygon", "arcs": [[7]]}}, "arcs": []})"},
             std::string{R"({"type": "Topology", "objects": {}, "arcs": [[["x", 1]]]})"},
         }) {
        EXPECT_FALSE(land_file::rings_of_topology(broken)) << broken;
    }
}

TEST(WorldLand, ReadsOnlyAWholeLandFile) {
    const std::string whole = land_file::file_of({{{10, 20}, {30, 20}, {30, 30}}, {{-10, -20}, {-5, -20}, {-5, -10}}});
    const QPainterPath land = land_from_file(whole);
    EXPECT_EQ(land.boundingRect(), (QRectF{QPointF{-10, -20}, QPointF{30, 30}}));
    EXPECT_EQ(land.fillRule(), Qt::OddEvenFill);
    for (const std::string& broken : {
             std::string{}, std::string{"ZLAND\2\0\0", 8} + whole.substr(8),  // a format this program does not know
             whole.substr(0, whole.size() - 1),                               // cut short inside a point
             whole + std::string(16, '\0'),                                   // more than its rings
             whole.substr(0, 8) + std::string{"\xff\xff\xff\x7f"} + whole.substr(12),  // more rings than bytes
             land_file::file_of({{}}),                                                 // a ring without points
         }) {
        EXPECT_TRUE(land_from_file(broken).isEmpty()) << broken.size();
    }
}

TEST(WorldLand, TheBuiltOutlineHoldsTheContinentsAndNotTheOceans) {
    const QPainterPath land = read_world_land(assets());
    ASSERT_FALSE(land.isEmpty());
    for (const QPointF on_land : {QPointF{-50, -10}, QPointF{10.45, 51.17}, QPointF{100, 60}, QPointF{134, -25}}) {
        EXPECT_TRUE(land.contains(on_land)) << on_land.x() << ", " << on_land.y();
    }
    for (const QPointF at_sea : {QPointF{-30, 0}, QPointF{-150, 20}, QPointF{70, -20}}) {
        EXPECT_FALSE(land.contains(at_sea)) << at_sea.x() << ", " << at_sea.y();
    }
    EXPECT_TRUE(read_world_land(assets() / "missing").isEmpty());
}

// The build draws the background ahead with the program's own code against the build machine's Qt, which on Windows
// is not the Qt that the program runs on: the pictures it ships must be the ones that the program would draw.
TEST(WorldMapBackground, EachPictureDrawnAheadIsTheOneTheProgramDraws) {
    const QPainterPath land = read_world_land(assets(), map_projection(MAP_SIZE));
    ASSERT_FALSE(land.isEmpty());
    for (const qreal ratio : DRAWN_AHEAD_RATIOS) {
        const fs::path file = assets() / "map" / drawn_ahead_file(ratio).toStdString();
        const QImage ahead = QImage{qt(path_text(file))}.convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(ahead.isNull()) << path_text(file);
        const QImage drawn = draw_map_background(MAP_SIZE, ratio, land);
        EXPECT_EQ(ahead.size(), drawn.size()) << ratio;
        // Compared as pixels: a failure would print each picture's bytes.
        EXPECT_TRUE(ahead == drawn) << ratio;
    }
}

// What the map shows where the picture drawn ahead for its ratio is missing, of another size, or of its size, read
// by the map or read ahead before the map was made: the background drawn from the land where the picture does not
// fit, and the picture, whatever it shows, where it does.
TEST(WorldMapBackground, TheMapTakesThePictureDrawnAheadOnlyWhereItFitsAndDrawsItOtherwise) {
    const QPainterPath land = read_world_land(assets(), map_projection(MAP_SIZE));
    const qreal ratio = QWidget{}.devicePixelRatioF();
    const QImage drawn = draw_map_background(MAP_SIZE, ratio, land);
    QImage fitting{drawn.size(), QImage::Format_RGB32};
    fitting.fill(Qt::red);
    const struct {
        const char* what;
        QImage picture;
        bool read_ahead;
        const QImage& shown;
    } cases[] = {
        {"missing", {}, false, drawn},
        {"of another size", QImage{QSize{10, 10}, QImage::Format_RGB32}, false, drawn},
        {"of another size, read ahead", QImage{QSize{10, 10}, QImage::Format_RGB32}, true, drawn},
        {"of its size", fitting, false, fitting},
        {"of its size, read ahead", fitting, true, fitting},
    };
    for (const auto& each : cases) {
        const TempFolder copy;
        fs::create_directories(copy.path / "map");
        fs::copy_file(assets() / "map" / "land.bin", copy.path / "map" / "land.bin");
        if (!each.picture.isNull()) {
            ASSERT_TRUE(
                each.picture.save(qt(path_text(copy.path / "map" / drawn_ahead_file(ratio).toStdString())), "PNG"));
        }
        if (each.read_ahead) WorldMap::read_ahead(copy.path, ratio);
        WorldMap map{copy.path};
        const QImage shown = map.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == each.shown) << each.what;
    }
}

TEST(RoundFlags, SquareWhereThereIsOneElseTheFlatFlagAndOnlyForTwoAsciiLetters) {
    EXPECT_EQ(round_flag_image(assets(), " de ").size(), QSize(128, 128));
    EXPECT_EQ(round_flag_image(assets(), "DE").toImage(), round_flag_image(assets(), "de").toImage());
    const QImage neutral = flag_image(assets(), "").toImage();
    EXPECT_NE(flag_image(assets(), "de").toImage(), neutral);
    for (const QString& odd : {QString{"ÄÖ"}, QString{".."}, QString{"d/"}, QString{"deu"}}) {
        EXPECT_EQ(round_flag_image(assets(), odd).toImage(), neutral) << odd.toStdString();
        EXPECT_EQ(flag_image(assets(), odd).toImage(), neutral) << odd.toStdString();
    }
}

TEST(Rings, EachPixelIsCoveredOnceByItsNearnessToTheRingAndTheImageEdgeCutsNothingElse) {
    struct Case {
        QPointF centre;
        double radius;
        double width;
    };
    const QColor colour{80, 200, 120, 160};
    for (const auto& [centre, radius, width] :
         {Case{{60, 60}, 40, 2}, Case{{60.3, 59.6}, 12.5, 1.5}, Case{{60.5, 60.5}, 3, 1}, Case{{60, 60}, 55, 3}}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius << ", width " << width);
        QImage image{120, 120, QImage::Format_ARGB32_Premultiplied};
        image.fill(Qt::transparent);
        add_ring(image, centre, radius, width, colour);
        double covered = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
                const double share = std::clamp(width / 2 + 0.5 - std::abs(distance - radius), 0.0, 1.0);
                const QRgb pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
                const QRgb ink = qPremultiply(colour.rgba());
                for (const int shift : {0, 8, 16, 24}) {  // blue, green, red, alpha
                    ASSERT_NEAR((pixel >> shift) & 0xffU, ((ink >> shift) & 0xffU) * share, 1.0)
                        << "at " << x << ", " << y;
                }
                covered += share;
            }
        }
        EXPECT_NEAR(covered, 2 * std::numbers::pi * radius * width, 0.02 * 2 * std::numbers::pi * radius * width);
    }

    // Cut by the left edge, a ring is the same as the part of it that a wider image holds.
    QImage cut{120, 120, QImage::Format_ARGB32_Premultiplied};
    QImage whole{220, 120, QImage::Format_ARGB32_Premultiplied};
    cut.fill(Qt::transparent);
    whole.fill(Qt::transparent);
    add_ring(cut, {10, 60}, 30, 2, colour);
    add_ring(whole, {110, 60}, 30, 2, colour);
    EXPECT_EQ(cut, whole.copy(100, 0, 120, 120));
}

TEST_F(ConnectWidgets, AnimationRunsOnlyWhileShown) {
    button->set_look(Look::idle);
    button->set_look(Look::opening);
    map->set_origin(LatLng{-23.55, -46.63}, "BR · 189.6.12.40");
    EXPECT_FALSE(map->animating()) << "the beam needs both pins";
    map->set_destination(LatLng{51.17, 10.45}, "DE");
    EXPECT_TRUE(button->animating());
    EXPECT_TRUE(map->animating());

    tab->hide();  // another tab is chosen
    EXPECT_FALSE(button->animating());
    EXPECT_FALSE(map->animating());
    button->set_look(Look::connected);  // a change while hidden starts nothing
    map->set_destination(LatLng{48.86, 2.35}, "FR");
    EXPECT_FALSE(button->animating());
    EXPECT_FALSE(map->animating());

    tab->show();
    EXPECT_TRUE(button->animating());
    EXPECT_TRUE(map->animating());
    window.hide();  // to the tray
    EXPECT_FALSE(button->animating());
    EXPECT_FALSE(map->animating());
    window.show();
    map->set_destination(std::nullopt, {});
    EXPECT_FALSE(map->animating());
    button->setEnabled(false);
    EXPECT_FALSE(button->animating());
}

TEST_F(ConnectWidgets, TheAnimationRepaintsTheButton) {
    button->set_look(Look::switching);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->animating(); }));
    const QImage first = button->grab().toImage();
    QImage later;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        later = button->grab().toImage();
        return later != first;
    })) << "the arc turns";
}

TEST_F(ConnectWidgets, TheButtonAndTheMapDrawEachFrameInOnePaintOfTheWindow) {
    button->set_look(Look::connected);
    map->set_origin(LatLng{-23.55, -46.63}, "BR");
    map->set_destination(LatLng{51.17, 10.45}, "DE");
    ASSERT_TRUE(button->animating() && map->animating());
    QTest::qWait(200);  // the paints of the changes themselves

    // Between two waits of the UI loop: the widgets painted in one turn of it.
    std::vector<std::set<QObject*>> turns(1);
    const QMetaObject::Connection waits =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
            if (!turns.back().empty()) turns.emplace_back();
        });
    PaintSpy paints{{button, map}, [&](QObject* painted) { turns.back().insert(painted); }};
    QEventLoop loop;
    QTimer::singleShot(1200, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(waits);
    if (turns.back().empty()) turns.pop_back();

    EXPECT_GE(turns.size(), 1200 / FrameBeat::FRAME_MS / 2);
    EXPECT_LE(turns.size(), 1200 / FrameBeat::FRAME_MS + 2);
    for (const std::set<QObject*>& turn : turns) EXPECT_EQ(turn.size(), 2U) << "one of them painted alone";
}

TEST_F(ConnectWidgets, EveryChangeOfAStillPartShowsOnTheNextFrame) {
    // The still parts are drawn once and reused by the frames; each change must draw them anew. A disabled button
    // stands still, so that two pictures differ only by the change.
    button->set_look(Look::connected);
    button->setEnabled(false);
    const QImage still = button->grab().toImage();
    EXPECT_EQ(button->grab().toImage(), still);
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"the country's name", [&] { button->set_center_text("Germany"); }},
        {"the flag", [&] { button->set_flag(round_flag_image(assets(), "de")); }},
        {"another flag", [&] { button->set_flag(round_flag_image(assets(), "fr")); }},
        {"a weakened tunnel", [&] { button->set_look(Look::degraded); }},
        {"an enabled button", [&] { button->setEnabled(true); }},
    };
    for (const auto& [what, change] : changes) {
        const QImage before = button->grab().toImage();
        change();
        EXPECT_NE(button->grab().toImage(), before) << what;
    }
}

TEST_F(ConnectWidgets, SpaceEnterAndAClickInsideTheCircleEmitClickedUnlessDisabled) {
    const QSignalSpy clicked{button, &QAbstractButton::clicked};
    button->setFocus(Qt::TabFocusReason);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(button, key);
    EXPECT_EQ(clicked.count(), 3);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint{2, 2});  // the corner is outside the circle
    EXPECT_EQ(clicked.count(), 4);
    button->setEnabled(false);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicked.count(), 4);
}

TEST_F(ConnectWidgets, TheAccessibleTextsSayTheState) {
    struct Case {
        Look look;
        QString country;
        QString name;
    };
    const std::vector<Case> cases{
        {Look::idle, "", "Tap to open the Zephyn"},
        {Look::opening, "Germany", "Opening Zephyn..."},
        {Look::connected, "Germany", "Connected · Germany"},
        {Look::connected, "", "Connected"},
        {Look::degraded, "Germany", "Degraded · Germany · kill switch armed"},
        {Look::degraded, "", "Degraded · kill switch armed"},
        {Look::closing, "", "Closing Zephyn..."},
        {Look::switching, "France", "Switching server..."},
        {Look::reconnecting, "Germany", "Reconnecting · Germany · kill switch armed"},
    };
    for (const Case& each : cases) {
        button->set_center_text(each.country);
        button->set_look(each.look);
        EXPECT_EQ(button->accessibleName(), each.name);
        EXPECT_EQ(button->accessibleDescription(), each.country.isEmpty() ? each.name : each.country);
    }
    set_language("pt");
    button->set_look(Look::connected);
    EXPECT_EQ(button->accessibleName(), "Ligado · Germany");
    set_language("en");

    map->set_origin(LatLng{-23.55, -46.63}, "BR · 189.6.12.40");
    map->set_destination(LatLng{51.17, 10.45}, "DE · 185.213.0.12");
    EXPECT_EQ(map->accessibleDescription(), "Your real IP: BR · 189.6.12.40; VPN exit: DE · 185.213.0.12");
}

}  // namespace
}  // namespace zephyn::kit
