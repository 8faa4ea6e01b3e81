// The underlined tab bar, and the tab container that joins it to a stack of pages. Left and Right (and Home, End)
// move between tabs when the bar has the focus; Ctrl+Tab and Ctrl+PgDn (with Shift, Ctrl+PgUp: back) from anywhere
// in the container. UI thread only.
#pragma once

#include <QStackedWidget>
#include <QWidget>
#include <functional>
#include <vector>

namespace zephyn::kit {

class TabBar : public QWidget {
    Q_OBJECT
public:
    explicit TabBar(const QString& accessible_name, QWidget* parent = nullptr);

    int add_tab(const QString& label);
    int count() const { return static_cast<int>(_labels.size()); }
    int current() const { return _current; }
    QString label(int index) const { return _labels.at(index); }
    /// Selects a tab. `changed` follows whenever the selection moves, whoever moved it.
    void set_current(int index);

    QSize sizeHint() const override;

Q_SIGNALS:
    void changed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QRectF tab_rect(int index) const;
    int tab_at(QPoint point) const;

    std::vector<QString> _labels;
    int _current = -1;
    int _hovered = -1;
};

/// The tab bar above the pages, which show one at a time.
class Tabs : public QWidget {
    Q_OBJECT
public:
    explicit Tabs(const QString& accessible_name, QWidget* parent = nullptr);

    /// Adds a page; a page that `scrolls` sits in a scroll area when it is taller than the view.
    int add(const QString& label, QWidget* page, bool scrolls = false);
    /// Adds a page that `make` builds when its tab is first chosen, so that a window starts with only the page it
    /// shows.
    int add_lazy(const QString& label, std::function<QWidget*()> make, bool scrolls = false);
    /// Whether the page has been built.
    bool built(int index) const { return !_makers.at(static_cast<std::size_t>(index)); }
    void set_current(int index) { _bar->set_current(index); }
    int current() const { return _bar->current(); }
    int count() const { return _bar->count(); }
    TabBar* bar() const { return _bar; }

Q_SIGNALS:
    void changed(int index);

private:
    QWidget* _wrapped(QWidget* page, bool scrolls) const;
    void _build(int index);

    TabBar* _bar;
    QStackedWidget* _pages;
    /// What builds each page not built yet, with whether it scrolls; empty for a page that is built.
    std::vector<std::function<QWidget*()>> _makers;
    std::vector<bool> _scrolls;
};

}  // namespace zephyn::kit
