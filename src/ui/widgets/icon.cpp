#include "ui/widgets/icon.h"

#include <QIconEngine>
#include <QPainter>

#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

QFont icon_font(int pixels) {
    QFont font{ICON_FAMILY};
    font.setPixelSize(pixels);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(char16_t code, const QColor& colour, const QColor& disabled)
        : _code{code}, _colour{colour}, _disabled{disabled} {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State /*state*/) override {
        const int side = std::min(rect.width(), rect.height());
        paint_glyph(*painter, rect, _code, side, mode == QIcon::Disabled ? _disabled : _colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap result{size * scale};
        result.fill(Qt::transparent);
        result.setDevicePixelRatio(scale);
        QPainter painter{&result};
        paint(&painter, QRect{QPoint{}, size}, mode, state);
        return result;
    }

    QIconEngine* clone() const override { return new GlyphEngine{_code, _colour, _disabled}; }

private:
    char16_t _code;
    QColor _colour;
    QColor _disabled;
};

}  // namespace

QIcon icon(char16_t code, const QColor& colour, const QColor& disabled) {
    return QIcon{new GlyphEngine{code, colour, disabled}};
}

void paint_glyph(QPainter& painter, const QRectF& rect, char16_t code, int pixels, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(icon_font(pixels));
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, QString{QChar{code}});
    painter.restore();
}

IconView::IconView(char16_t code, int pixels, const QColor& colour, QWidget* parent)
    : QWidget{parent}, _code{code}, _pixels{pixels}, _colour{colour} {
    setFixedSize(pixels, pixels);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::set_glyph(char16_t code) {
    _code = code;
    update();
}

void IconView::set_colour(const QColor& colour) {
    _colour = colour;
    update();
}

QSize IconView::sizeHint() const {
    return {_pixels, _pixels};
}

void IconView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    paint_glyph(painter, rect(), _code, _pixels, isEnabled() ? _colour : colour::disabled_text);
}

}  // namespace zephyn::kit
