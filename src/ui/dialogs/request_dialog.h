// The request dialog: a country (name or code) and an optional note, sent as a request for a new country of the pool
// or for a private IP. It only holds the form and its feedback line; whoever opens it sends what it asks for.
// UI thread only.
#pragma once

#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/field.h"
#include "ui/widgets/text.h"

namespace zephyn {

enum class RequestKind { country, private_ip };

class RequestDialog : public kit::Dialog {
    Q_OBJECT
public:
    static constexpr int COUNTRY_MAX_CHARACTERS = 80;

    RequestDialog(QWidget& window, RequestKind kind);

    RequestKind kind() const { return _kind; }
    QString country_text() const { return _country->text(); }
    QString note() const { return _note->text(); }

    /// A refusal or a failure, in the warning colour; the form may be sent again.
    void show_problem(const QString& text);
    /// While sending, the Submit button takes no clicks and the line says so.
    void show_sending();

    kit::TextField* country_field() const { return _country; }
    kit::TextField* note_field() const { return _note; }
    kit::Button* submit_button() const { return _submit; }
    kit::Button* cancel_button() const { return _cancel; }
    kit::Label* feedback() const { return _feedback; }

Q_SIGNALS:
    /// Submit was pressed, or Enter in the country field.
    void submit_requested();
    void cancel_requested();

private:
    RequestKind _kind;
    kit::TextField* _country;
    kit::TextField* _note;
    kit::Label* _feedback;
    kit::Button* _cancel;
    kit::Button* _submit;
};

}  // namespace zephyn
