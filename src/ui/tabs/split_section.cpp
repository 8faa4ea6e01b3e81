#include "ui/tabs/split_section.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <exception>

#include "i18n/i18n.h"
#include "support/log.h"
#include "support/windows_path.h"
#include "ui/tabs/split_list_rules.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/scroll.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

constexpr int LIST_HEIGHT = 180;

kit::Button* add_button(const QString& text, const QColor& fill, const QColor& content) {
    auto* button = new kit::Button{text};
    button->set_colours(fill, content);
    button->set_radius(20);
    button->setFixedSize(170, 40);
    return button;
}

}  // namespace

SplitPickers SplitPickers::system() {
    return {
        .folder =
            [](QWidget* parent, const QString& title) {
                return QFileDialog::getExistingDirectory(parent, title, {}, QFileDialog::ShowDirsOnly);
            },
        .program =
            [](QWidget* parent, const QString& title) {
                return QFileDialog::getOpenFileName(parent, title, {}, QStringLiteral("*.exe"));
            },
    };
}

SplitSection::SplitSection(SplitAppStore& store, Notices& notices, SplitPickers pickers, QWidget* parent)
    : QWidget{parent}, _store{store}, _notices{notices}, _pickers{std::move(pickers)} {
    auto* add_folder = add_button(kit::tr_text("SET_ADD_FOLDER"), kit::colour::accent, kit::colour::on_accent);
    auto* add_program = add_button(kit::tr_text("SET_ADD_EXE"), kit::colour::violet, kit::colour::text);
    connect(add_folder, &QAbstractButton::clicked, this, [this] { pick_folder(); });
    connect(add_program, &QAbstractButton::clicked, this, [this] { pick_program(); });

    auto* help = kit::help_button(kit::tr_text("SET_SPLIT_TUNNEL"), kit::tr_text("SET_SPLIT_HELP"));

    _list = new QWidget;
    _list_layout = new QVBoxLayout{_list};
    _list_layout->setContentsMargins(0, 0, 0, 0);
    _list_layout->setSpacing(6);
    // The box only holds the rows: Tab goes to each row's controls, never to the box.
    QScrollArea* scroll = kit::scroll_area(_list);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    kit::Surface* box = kit::card({scroll}, {.radius = 10, .padding = {10, 10, 10, 10}});
    box->setFixedHeight(LIST_HEIGHT);

    auto* layout = new QVBoxLayout{this};
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(kit::row({add_folder, add_program, kit::gap(4), help, kit::stretch()}, 12));
    layout->addSpacing(12);
    layout->addWidget(box);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    refresh();
}

void SplitSection::refresh() {
    while (QLayoutItem* item = _list_layout->takeAt(0)) {
        // A row's own remove button may be what asked for this, so the row goes once its click has returned.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::vector<SplitAppEntry> entries = _store.entries();
    if (entries.empty()) {
        _list_layout->addWidget(_empty_state());
    } else {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            _list_layout->addWidget(_row(index, entries[index]));
        }
    }
    _list_layout->addStretch();
}

QList<QWidget*> SplitSection::rows() const {
    QList<QWidget*> result;
    for (int i = 0; i < _list_layout->count(); ++i) {
        QWidget* widget = _list_layout->itemAt(i)->widget();
        if (widget != nullptr && widget->property("split_row").isValid()) result.append(widget);
    }
    return result;
}

void SplitSection::toggle(std::size_t index, bool enabled) {
    if (index >= _store.entries().size()) return;
    _store.set_enabled(index, enabled);
    // The box already shows the new state; after a failed save the rows are drawn again all the same, so that
    // each goes on acting on the entry it shows.
    if (!_save()) refresh();
}

void SplitSection::remove(std::size_t index) {
    if (index >= _store.entries().size()) return;
    _store.remove(index);
    _save();
    refresh();
}

void SplitSection::pick_folder() {
    _pick(Kind::folder);
}

void SplitSection::pick_program() {
    _pick(Kind::program);
}

void SplitSection::_pick(Kind kind) {
    const SplitPickers::Pick& pick = kind == Kind::folder ? _pickers.folder : _pickers.program;
    // One dialog at a time: a second click before the first dialog shows would queue another.
    if (!pick || _picking) return;
    _picking = true;
    QTimer::singleShot(0, this, [this, kind, pick] {
        QWidget* parent = window();
        const QString title = kit::tr_text(kind == Kind::folder ? "SET_FOLDER_PICK_TITLE" : "SET_EXE_PICK_TITLE");
        const QPointer<SplitSection> alive{this};
        QString chosen;
        try {
            chosen = pick(parent, title);
        } catch (const std::exception&) {
            logger.exception("{}", kind == Kind::folder ? "Folder picker failed" : "File picker failed");
        }
        // The dialog runs its own event loop, in which the tab may have been built anew.
        if (!alive) return;
        _picking = false;
        _add(kind, chosen);
    });
}

void SplitSection::_add(Kind kind, const QString& chosen) {
    if (chosen.isEmpty()) return;
    const std::string path = windows_path::normalize(chosen.toStdString());
    if (split_list::is_listed(_store.entries(), path)) {
        _notices.snacks().show(kit::tr_text(kind == Kind::folder ? "SET_FOLDER_IN_LIST" : "SET_EXE_IN_LIST"));
        return;
    }
    _store.add({.kind = kind == Kind::folder ? "folder" : "exe", .path = path, .enabled = true});
    _save();
    refresh();
}

bool SplitSection::_save() {
    try {
        _store.save();
        return true;
    } catch (const std::exception&) {
        logger.exception("Failed to save split_apps.json");
        _notices.snacks().show(kit::tr_text("SET_SPLIT_SAVE_FAIL"));
        return false;
    }
}

QWidget* SplitSection::_row(std::size_t index, const SplitAppEntry& entry) {
    const QString path = kit::qt(entry.path);
    const QString name = kit::qt(split_list::display_name(entry.path));

    auto* check = new kit::CheckBox{{}, kit::colour::accent};
    check->setChecked(entry.enabled);
    check->setAccessibleName(name);
    connect(check, &QAbstractButton::clicked, this, [this, index](bool checked) { toggle(index, checked); });

    auto* icon = entry.is_folder() ? new kit::IconView{kit::glyph::folder, 20, kit::colour::amber}
                                   : new kit::IconView{kit::glyph::memory, 20, kit::colour::accent};

    auto* name_label = new kit::Label{name, kit::style::row_title};
    name_label->set_elided(true);
    auto* path_label = new kit::Label{path, kit::style::faint};
    path_label->set_elided(true);
    QWidget* text = kit::column({name_label, path_label}, 1);
    text->layout()->setContentsMargins(6, 0, 6, 0);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* remove_button =
        new kit::IconButton{kit::glyph::close, kit::tr_text("SET_REMOVE_TOOLTIP"), kit::colour::danger, 18};
    connect(remove_button, &QAbstractButton::clicked, this, [this, index] { remove(index); });

    kit::Surface* row = kit::card({kit::row({check, icon, text, remove_button}, 6)},
                                  {.fill = kit::colour::row, .radius = 10, .padding = {10, 6, 4, 6}, .spacing = 0});
    row->setProperty("split_row", static_cast<qulonglong>(index));
    row->setAccessibleName(path);
    return row;
}

QWidget* SplitSection::_empty_state() {
    auto* title = kit::label(kit::tr_text("SET_NO_APPS"),
                             {kit::type::body_small, kit::type::regular, kit::colour::grey_500}, true);
    auto* hint = kit::label(kit::tr_text("SET_NO_APPS_HINT"),
                            {kit::type::small, kit::type::regular, kit::colour::grey_600}, true);
    title->setAlignment(Qt::AlignHCenter);
    hint->setAlignment(Qt::AlignHCenter);
    QWidget* state = kit::column({title, kit::spacer(8), hint});
    state->layout()->setContentsMargins(20, 30, 20, 30);
    return state;
}

}  // namespace zephyn
