// The Private IP tab: the user's private IPs as cards, or the empty view that offers a request; and the request
// dialog, which serves the request for a new country too.
#include <QVBoxLayout>

#include "core/backend/errors.h"
#include "core/backend/requests_client.h"
#include "i18n/i18n.h"
#include "support/text.h"
#include "ui/dialogs/request_dialog.h"
#include "ui/tabs/connection_log.h"
#include "ui/tabs/connection_view.h"
#include "ui/tabs/plan_figures.h"
#include "ui/widgets/button.h"
#include "ui/widgets/flag.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/indicator.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

std::string status_key(const PrivateIpRecord& record) {
    if (record.kind == "request" || record.status == "pending") return "PRIVATEIP_STATUS_PENDING";
    if (record.status == "active") return "PRIVATEIP_STATUS_ACTIVE";
    if (record.status == "expired" || record.status == "cancelled") return "PRIVATEIP_STATUS_EXPIRED";
    return "PRIVATEIP_STATUS_UNKNOWN";
}

std::string type_key(const PrivateIpRecord& record) {
    if (record.ip_type == "datacenter") return "PRIVATEIP_TYPE_DATACENTER";
    if (record.ip_type == "residential") return "PRIVATEIP_TYPE_RESIDENTIAL";
    if (record.ip_type == "business") return "PRIVATEIP_TYPE_BUSINESS";
    return "PRIVATEIP_TYPE_UNKNOWN";
}

}  // namespace

QWidget* ConnectionView::build_privateip_tab() {
    auto* refresh = new kit::Button{kit::tr_text("PRIVATEIP_REFRESH"), kit::Variant::tonal};
    refresh->set_icon_glyph(kit::glyph::refresh);
    QObject::connect(refresh, &QAbstractButton::clicked, refresh,
                     [this] { const Thread worker = start_thread("private-ips", [this] { refresh_private_ips(); }); });
    auto* title = kit::label(kit::tr_text("PRIVATEIP_TITLE"), kit::style::headline);
    auto* intro = kit::label(kit::tr_text("PRIVATEIP_INTRO"), kit::style::secondary, true);

    _privateip_list = new QWidget;
    _privateip_list->setAccessibleName(kit::tr_text("PRIVATEIP_TITLE"));
    auto* list_layout = new QVBoxLayout{_privateip_list};
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(10);

    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout{tab};
    layout->setContentsMargins(28, 20, 28, 20);
    layout->setSpacing(0);
    layout->addWidget(kit::row({title, kit::stretch(), refresh}));
    layout->addSpacing(6);
    layout->addWidget(intro);
    layout->addSpacing(18);
    layout->addWidget(_privateip_list);
    layout->addStretch(1);
    _apply_private_ips();
    return tab;
}

void ConnectionView::refresh_private_ips() {
    if (_services.requests == nullptr) return;
    auto list = _services.requests->list_private_ips();
    if (!list) {
        _snack(t("PRIVATEIP_LOAD_ERR"));
        return;
    }
    _shared.with([&](Shared& shared) { shared.private_ips = std::move(*list); });
    _services.updates.update([this] {
        _apply_private_ips();
        _build_connection_type_control();
        if (connection_type() == ConnectionType::private_ip) _fill_picker();
    });
}

void ConnectionView::_apply_private_ips() {
    if (!_privateip_list) return;
    auto* layout = _privateip_list->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget() != nullptr) item->widget()->deleteLater();
        delete item;
    }
    const auto ips = _shared.with([](const Shared& shared) { return shared.private_ips; });
    if (ips.empty()) {
        layout->addWidget(_privateip_empty_view());
        return;
    }
    for (const PrivateIpRecord& record : ips) layout->addWidget(_privateip_card(record));
}

QWidget* ConnectionView::_privateip_card(const PrivateIpRecord& record) const {
    const std::string code = to_upper(record.country.value_or(""));
    const auto flag = flag_code(code);
    auto* flag_view = new QLabel;
    const QPixmap image = kit::flag_image(_services.assets_dir, flag ? kit::qt(*flag) : QString{});
    flag_view->setPixmap(
        image.scaled(QSize{33, 22} * image.devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    flag_view->setFixedSize(36, 24);

    auto* name = kit::label(kit::qt(code.empty() ? std::string{"??"} : country_name(code)), kit::style::row_title);
    name->set_elided(true);
    const std::string address = record.endpoint_ip.value_or("");
    auto* endpoint = kit::label(
        kit::qt(address.empty() ? t("PRIVATEIP_STATUS_PENDING") : t("PRIVATEIP_ENDPOINT") + "  " + address),
        {kit::type::body_small, kit::type::regular, address.empty() ? kit::colour::muted : kit::colour::accent});
    const bool active = record.kind == "ip" && record.status == "active";
    kit::ChipLook look;
    look.content = active ? kit::colour::success : kit::colour::amber;
    look.border = look.content;
    auto* status = new kit::Chip{kit::tr_text(status_key(record)), look};
    auto* type =
        new kit::Chip{kit::tr_text(type_key(record)), {.content = kit::colour::muted, .border = kit::colour::border}};
    const auto days = days_until(record.current_period_end.value_or(""), _services.clock.wall());
    auto* expiry = kit::label(
        days
            ? kit::qt(days_text(*days, {"PRIVATEIP_EXPIRES_IN", "PRIVATEIP_EXPIRES_TODAY", "PRIVATEIP_STATUS_EXPIRED"}))
            : QString{},
        kit::style::faint);

    auto* card = kit::card({kit::row({flag_view, kit::column({name, endpoint}, 4), kit::stretch(),
                                      kit::column({kit::row({type, status}, 6), expiry}, 6)},
                                     14)});
    card->setAccessibleName(name->text());
    return card;
}

QWidget* ConnectionView::_privateip_empty_view() {
    auto* request = new kit::Button{kit::tr_text("REQIP_ACTION")};
    request->set_icon_glyph(kit::glyph::add);
    QObject::connect(request, &QAbstractButton::clicked, request,
                     [this] { open_request_dialog(RequestKind::private_ip); });
    auto* text =
        kit::label(kit::tr_text("PRIVATEIP_EMPTY"), {kit::type::body, kit::type::regular, kit::colour::muted}, true);
    text->setAlignment(Qt::AlignCenter);
    auto* icon = new kit::IconView{kit::glyph::vpn_key, 40, kit::colour::violet};
    auto* body = kit::column({icon, text, request}, 14);
    for (QWidget* child : {static_cast<QWidget*>(icon), static_cast<QWidget*>(request)}) {
        body->layout()->setAlignment(child, Qt::AlignHCenter);
    }
    auto* card = kit::card({body}, kit::Box{.padding = {24, 32, 24, 32}});
    card->setAccessibleName(kit::tr_text("PRIVATEIP_EMPTY"));
    return card;
}

void ConnectionView::open_request_dialog(RequestKind kind) {
    connection_log.info("_open_request_private_ip_dialog called (sku=solo)");
    if (_services.requests == nullptr) {
        connection_log.warning("requests_client is None — cannot open dialog");
        _snack(t("REQ_NO_CLIENT"));
        return;
    }
    auto* dialog = new RequestDialog{_services.notices.window(), kind};
    const DialogTicket ticket = _services.notices.open(*dialog);
    QObject::connect(dialog, &RequestDialog::cancel_requested, dialog, [ticket] { Notices::close_now(ticket); });
    QObject::connect(dialog, &RequestDialog::submit_requested, dialog, [this, dialog, ticket, kind] {
        const std::string typed = trim(dialog->country_text().toStdString());
        if (typed.empty()) {
            dialog->show_problem(kit::tr_text("REQ_INVALID_CODE"));
            return;
        }
        const std::string code =
            country_text_to_code(typed, _shared.with([](const Shared& shared) { return shared.countries; }));
        const std::string note = dialog->note().toStdString();
        dialog->show_sending();
        const QPointer<RequestDialog> alive{dialog};
        const Thread worker = start_thread("request", [this, alive, ticket, kind, code, note] {
            std::optional<std::string> problem;
            try {
                const auto id = kind == RequestKind::private_ip
                                    ? _services.requests->request_private_ip(code, note, "solo")
                                    : _services.requests->request_country(code, note);
                if (!id) problem = t("REQ_NETWORK_ERR");
            } catch (const InvalidSku&) {
                problem = t("REQIP_INVALID_SKU");
            } catch (const InvalidCountryCode&) {
                problem = t("REQ_INVALID_REJECTED", {{"code", code}});
            } catch (const std::exception&) {
                connection_log.exception("request_private_ip failed");
                problem = t("REQ_NETWORK_ERR");
            }
            if (!problem) {
                // Closes this dialog only, if it is still open; the thanks come either way.
                const Notices::Address notices = _services.notices.address();
                notices.close(ticket);
                notices.snack(t(kind == RequestKind::private_ip ? "REQIP_THANKS" : "REQ_THANKS", {{"code", code}}));
                return;
            }
            _services.updates.update([this, alive, problem] {
                if (alive && alive->isVisible()) {
                    alive->show_problem(kit::qt(*problem));
                } else {
                    _snack(*problem);
                }
            });
        });
    });
}

}  // namespace zephyn
