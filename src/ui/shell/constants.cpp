#include "ui/shell/constants.h"

#include "config/settings.h"
#include "i18n/i18n.h"

namespace zephyn::main_window {

std::string request_country_sentinel() {
    return t("CONN_REQUEST_COUNTRY");
}

std::string site_link(std::string_view path) {
    return std::string{ZEPHYN_SITE_BASE} + std::string{path};
}

}  // namespace zephyn::main_window
