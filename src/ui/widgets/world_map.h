// The world map of the Connection tab: the land in an equirectangular projection, the origin pin, the exit pin and a
// curved beam between them with a moving highlight, animated on the window's frame beat only while the map is visible
// and both pins are set. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QTransform>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <vector>

#include "ui/widgets/frame_clock.h"
#include "ui/widgets/lat_lng.h"
#include "ui/widgets/map_background.h"

namespace zephyn::kit {

/// The land of the file at `assets_dir`/map, projected so; empty, with a warning in the log, when it is missing or
/// broken.
QPainterPath read_world_land(const std::filesystem::path& assets_dir, const QTransform& projection = {});

class WorldMap : public QWidget {
    Q_OBJECT
public:
    /// Size of the map in logical pixels: longitude -180..180 runs over the width, latitude 90..-90 down the height.
    static constexpr int WIDTH = MAP_SIZE.width();
    static constexpr int HEIGHT = MAP_SIZE.height();

    /// Takes its background from `assets_dir`/map, drawn ahead or drawn from the land outline there; a missing or
    /// broken outline leaves an empty sea with its grid.
    explicit WorldMap(const std::filesystem::path& assets_dir, QWidget* parent = nullptr);

    /// The user's own place and its label (code and address); nullopt hides the pin.
    void set_origin(std::optional<LatLng> position, QString label);
    /// The exit's place and its label; nullopt hides the pin and the beam.
    void set_destination(std::optional<LatLng> position, QString label);

    std::optional<LatLng> origin() const { return _origin; }
    std::optional<LatLng> destination() const { return _destination; }
    const QString& origin_label() const { return _origin_label; }
    const QString& destination_label() const { return _destination_label; }
    /// Whether the beam is animated: only on a visible map with both pins.
    bool animating() const { return _beat.running(); }

    /// Starts reading the background that the build drew ahead for maps of `assets_dir` at `ratio`, on a thread, for
    /// the next map of those to take at its first frame instead of reading it then. UI thread.
    static void read_ahead(const std::filesystem::path& assets_dir, qreal ratio);

    /// Longitude -180..180 onto x = 0..width and latitude 90..-90 onto y = 0..height, fractional and not clamped.
    static QPointF project(LatLng position, QSize size);

    /// A still part drawn over the background: a picture of only the area where it is not transparent, and where
    /// that area begins.
    struct Layer {
        QPixmap pixmap;
        QPointF at;
    };

    QSize sizeHint() const override { return {WIDTH, HEIGHT}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void update_animation();
    void update_accessible_description();
    const QPixmap& background();
    /// The background that the build drew at `ratio` for a map of this size, read ahead or read now; a null picture
    /// for a ratio that it did not draw, or a file that is missing or not of this size.
    QImage drawn_ahead(qreal ratio) const;
    /// Draws the still parts of the picture anew when they have changed.
    void update_layers();
    std::optional<QPointF> pin(const std::optional<LatLng>& position) const;
    /// Draws the beam's curve anew for the current pins and size.
    void update_beam();
    /// The point at `share` of the beam, 0 to 1, between the stops along it.
    QPointF beam_point(double share) const;
    /// What a frame at `phase` draws that moves: the comet and the pins' pulses.
    QRegion moving_area(double phase) const;
    void next_frame();

    std::filesystem::path _assets_dir;  // where the background drawn ahead, or else the land, is read from
    QPixmap _background;                // sea, grid and land at the current size and pixel ratio
    // The still parts for the current pins, which every frame reuses: the background with the beam; the pins' glows,
    // under their pulses; and the pins' dots with the labels, over them.
    QPixmap _scene;
    Layer _under;
    Layer _over;
    // The beam's curve between the pins, empty without both, and points along it a pixel or two apart: the frames
    // place the comet between these, without measuring the curve again each time.
    QPainterPath _beam;
    std::vector<QPointF> _beam_stops;
    double _phase = -1;  // of the beam's comet in the frame shown, 0 to 1; negative while it stands still
    std::optional<LatLng> _origin;
    std::optional<LatLng> _destination;
    QString _origin_label;
    QString _destination_label;
    FrameBeat _beat{[this] { next_frame(); }};
    QElapsedTimer _since;  // the beam's phase
};

}  // namespace zephyn::kit
