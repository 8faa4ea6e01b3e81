// The round connect button: one look for each state of the connection, drawn with QPainter (glow, rings, a pulse
// while connected, a spinning arc while a transition runs) and animated on the window's frame beat only while it is
// visible. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <optional>

#include "ui/widgets/button.h"
#include "ui/widgets/frame_clock.h"

namespace zephyn::kit {

/// Space and Enter click it, as a click inside its circle does; it emits clicked() like any button.
class ConnectButton : public Pressable {
    Q_OBJECT
public:
    /// What the button shows; the view picks it from the connection's state.
    enum class Look { idle, opening, connected, degraded, closing, switching, reconnecting };

    /// Side of the square the button fills, in logical pixels.
    static constexpr int SIDE = 240;
    explicit ConnectButton(QWidget* parent = nullptr);

    /// Changes the look, the accessible texts and the animation that runs while the button is visible.
    void set_look(Look look);
    Look look() const { return _look; }

    /// The flag shown round in the centre while connected, degraded, switching or reconnecting; a null pixmap shows
    /// none. kit::round_flag_image gives the square one that stays sharp at any scale.
    void set_flag(QPixmap flag);
    bool has_flag() const { return !_flag.isNull(); }
    /// A short text under the centre glyph or flag, such as the country's name; plain text.
    void set_center_text(QString text);
    QString center_text() const { return _center_text; }

    /// Whether the look is animated: only on a visible button.
    bool animating() const { return _beat.running(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void update_animation();
    void next_frame();
    void update_accessible_texts();
    /// What the still parts of the look depend on; a change redraws the layers.
    struct LayerKey {
        Look look;
        bool enabled;
        bool hovered;
        bool pressed;
        bool focus_ring;
        qint64 flag;
        QString text;
        qreal ratio;
        bool operator==(const LayerKey&) const = default;
    };
    void update_layers(const LayerKey& key);

    Look _look = Look::idle;
    QPixmap _flag;
    QString _center_text;
    bool _pointer_outside = false;  // in a corner of the square, outside the circle that takes clicks
    FrameBeat _beat{[this] { next_frame(); }};
    QElapsedTimer _since;  // the animation's phase, from the first frame of the current look
    // The still parts, drawn once per look and reused by every frame: the glow at its full strength, under the
    // pulse, and the ring, face and centre, over it.
    std::optional<LayerKey> _layers_for;
    QImage _glow;
    QPixmap _top;
    QImage _frame;  // the glow with this frame's pulse over it
};

/// The text that names the look for assistive tools, in the active language; `country` fills the looks that name it.
QString connect_look_text(ConnectButton::Look look, const QString& country);

}  // namespace zephyn::kit
