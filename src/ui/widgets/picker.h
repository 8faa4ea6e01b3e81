// The dropdown picker: an outlined box that shows the chosen option and opens a list of option rows, each of which
// can hold a flag image, a text, a badge, a detail and a load bar.
//
// A pick is explicit: `picked` comes once for every choice the user makes in the open list, also when the chosen
// option is picked again, and never for a change from the program. Arrow and letter keys on the closed picker do
// not change it; Space, Enter, Alt+Down and F4 open the list. UI thread only.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/widgets/theme.h"

namespace zephyn::kit {

class PickerList;

struct Option {
    QString key;                 // what the option stands for; the text when empty
    QString text;                // shown, and the accessible name
    QPixmap flag;                // drawn 22 x 14 with its proportions kept; none when null
    bool flag_marked = false;    // a frame in the accent around the flag
    QString badge;               // a chip after the text
    QString detail;              // a muted text at the end of the row
    std::optional<double> load;  // a short bar of this share at the end of the row
    QColor load_colour = colour::accent;
    bool enabled = true;
};

class Picker : public QWidget {
    Q_OBJECT
public:
    explicit Picker(const QString& accessible_name, QWidget* parent = nullptr);
    ~Picker() override;

    /// Replaces the options; the choice moves to the option with the same key, else to none. Silent.
    void set_options(std::vector<Option> options);
    const std::vector<Option>& options() const { return _options; }
    /// Chooses from the program, silently. -1 chooses none.
    void set_current(int index);
    bool set_current_key(const QString& key);
    int current() const { return _current; }
    const Option* current_option() const;
    /// Shown while nothing is chosen.
    void set_placeholder(const QString& text);
    void set_border_colour(const QColor& colour);
    /// The open list is at least this wide, when the box is narrower than its rows need.
    void set_list_min_width(int width) { _list_min_width = width; }

    void open_list();
    bool is_open() const;
    /// The open list, for keyboard and mouse; null while closed.
    QWidget* list() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class PickerList;
    void pick_from_list(int index);

    std::vector<Option> _options;
    int _current = -1;
    QString _placeholder;
    QColor _border = colour::border;
    int _list_min_width = 0;
    QPointer<PickerList> _list;
};

/// The height of one option row.
inline constexpr int OPTION_ROW_HEIGHT = 44;

/// Paints `option` as a row into `rect`; the picker's box and its list share it.
void paint_option(QPainter& painter, const QRectF& rect, const Option& option, bool enabled);

}  // namespace zephyn::kit
