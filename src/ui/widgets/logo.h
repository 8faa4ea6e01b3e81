// The program's logo: the emblem beside the name and "VPN", as one picture that stays sharp at any scale.
// UI thread only.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <filesystem>

namespace zephyn::kit {

class Logo final : public QWidget {
public:
    /// The emblem comes from `assets_dir`/icons; the logo is centred in a fixed `box`.
    Logo(const std::filesystem::path& assets_dir, QSize box, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _emblem;
};

}  // namespace zephyn::kit
