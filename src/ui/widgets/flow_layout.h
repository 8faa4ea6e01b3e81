// A layout that places its items left to right at their preferred sizes and starts a new line when the width runs
// out, like words of a text. Its height follows its width. UI thread only.
#pragma once

#include <QLayout>
#include <vector>

namespace zephyn::kit {

class FlowLayout : public QLayout {
public:
    /// `spacing` apart along a line and between lines.
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;
    FlowLayout(const FlowLayout&) = delete;
    FlowLayout& operator=(const FlowLayout&) = delete;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// Lays the items out in `rect` (or only measures, when `apply` is false) and returns the height used.
    int _arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> _items;
    int _gap;
};

/// A widget holding `children` in a flow layout.
QWidget* flow(std::initializer_list<QWidget*> children, int spacing);

}  // namespace zephyn::kit
