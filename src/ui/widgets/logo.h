// The product's logo: our emblem beside the name and "VPN", drawn at any height so that it stays sharp at every
// scale. UI thread, but read_emblem_ahead.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <filesystem>

namespace zephyn::kit {

/// The emblem of `assets`/icons/zephyn.png, decoded once per process and shared by every logo and the windows' icon;
/// null when the file is missing. Takes what read_emblem_ahead read, waiting for it if need be.
const QPixmap& emblem(const std::filesystem::path& assets);

/// Decodes the emblem of `assets` on a thread of its own ("emblem"), while the start makes the page; any thread,
/// once the application is made.
void read_emblem_ahead(const std::filesystem::path& assets);

class Logo final : public QWidget {
public:
    /// The emblem comes from `assets`/icons/zephyn.png; without it the name stands alone. `height` sets the size of
    /// everything; the widget is as wide as the drawing needs.
    Logo(const std::filesystem::path& assets, int height, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    Layout _layout() const;

    QPixmap _emblem;
    const int _height;
};

}  // namespace zephyn::kit
