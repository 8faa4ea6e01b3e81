#include "platform/code_page.h"

#include <QString>

namespace zephyn::platform {

std::string from_oem(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), std::ssize(bytes)).toStdString();
}

std::string to_oem(std::string_view text) {
    return std::string{text};
}

}  // namespace zephyn::platform
