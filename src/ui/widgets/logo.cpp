#include "ui/widgets/logo.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <future>
#include <map>
#include <optional>

#include "config/settings.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/thread.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

QString app_name() {
    return kit::qt(APP_NAME);
}

int scaled(int height, double at_hundred) {
    return static_cast<int>(std::lround(at_hundred * height / 100.0));
}

QImage read_emblem(const std::filesystem::path& assets) {
    return QImage{kit::qt(path_text(assets / "icons" / "zephyn.png"))};
}

// The emblem that read_emblem_ahead decodes on its thread, until emblem() takes it.
struct EmblemAhead {
    std::filesystem::path assets;
    std::shared_future<QImage> picture;
};

Guarded<std::optional<EmblemAhead>>& emblem_ahead_slot() {
    static Guarded<std::optional<EmblemAhead>> slot;
    return slot;
}

}  // namespace

const QPixmap& emblem(const std::filesystem::path& assets) {
    static std::map<std::filesystem::path, QPixmap> decoded;
    const auto [found, added] = decoded.try_emplace(assets);
    if (!added) return found->second;
    const std::optional<std::shared_future<QImage>> ahead =
        emblem_ahead_slot().with([&](std::optional<EmblemAhead>& slot) {
            std::optional<std::shared_future<QImage>> taken;
            if (slot && slot->assets == assets) taken = std::exchange(slot, std::nullopt)->picture;
            return taken;
        });
    QImage picture;
    try {
        picture = ahead ? ahead->get() : read_emblem(assets);
    } catch (const std::future_error&) {  // its thread failed before it had read
        picture = read_emblem(assets);
    }
    found->second = QPixmap::fromImage(std::move(picture));
    return found->second;
}

void read_emblem_ahead(const std::filesystem::path& assets) {
    auto picture = std::make_shared<std::promise<QImage>>();
    emblem_ahead_slot().set(EmblemAhead{assets, picture->get_future().share()});
    start_thread("emblem", [picture, assets] { picture->set_value(read_emblem(assets)); });
}

// Everything is drawn in proportion to a logo 100 px high.
struct Logo::Layout {
    QFont name_font;
    QFont tag_font;
    int emblem;
    int gap;
    int text_width;
};

Logo::Logo(const std::filesystem::path& assets, int height, QWidget* parent) : QWidget{parent}, _height{height} {
    _emblem = emblem(assets);
    setFixedHeight(height);
    setFixedWidth(sizeHint().width());
    setAccessibleName(app_name());
}

Logo::Layout Logo::_layout() const {
    Layout layout{kit::font(scaled(_height, 48), type::bold), kit::font(scaled(_height, 15.5), type::semi_bold),
                  _emblem.isNull() ? 0 : _height, _emblem.isNull() ? 0 : scaled(_height, 19), 0};
    layout.name_font.setLetterSpacing(QFont::AbsoluteSpacing, -0.006 * _height);
    layout.tag_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.083 * _height);
    layout.text_width = std::max(QFontMetrics{layout.name_font}.horizontalAdvance(app_name()),
                                 QFontMetrics{layout.tag_font}.horizontalAdvance(QStringLiteral("VPN")));
    return layout;
}

QSize Logo::sizeHint() const {
    const Layout layout = _layout();
    return {layout.emblem + layout.gap + layout.text_width + 4, _height};
}

void Logo::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const Layout layout = _layout();
    const int left = (width() - layout.emblem - layout.gap - layout.text_width) / 2;
    if (!_emblem.isNull()) {
        painter.drawPixmap(QRect{left, (height() - layout.emblem) / 2, layout.emblem, layout.emblem}, _emblem);
    }
    const int text_left = left + layout.emblem + layout.gap;
    const QFontMetrics name_metrics{layout.name_font};
    const QFontMetrics tag_metrics{layout.tag_font};
    const int block = name_metrics.height() + tag_metrics.height() - scaled(_height, 10);
    const int name_top = (height() - block) / 2;
    painter.setFont(layout.name_font);
    painter.setPen(colour::text);
    painter.drawText(QPoint{text_left, name_top + name_metrics.ascent()}, app_name());
    painter.setFont(layout.tag_font);
    painter.setPen(colour::accent);
    painter.drawText(QPoint{text_left + scaled(_height, 2.4),
                            name_top + name_metrics.height() - scaled(_height, 10) + tag_metrics.ascent()},
                     QStringLiteral("VPN"));
}

}  // namespace zephyn::kit
