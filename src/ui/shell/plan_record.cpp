#include "ui/shell/plan_record.h"

#include <algorithm>

#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

}  // namespace

std::optional<SubscriptionInfo> PlanRecord::get() const {
    const std::lock_guard lock{_lock};
    return _info;
}

void PlanRecord::set(SubscriptionInfo info) {
    const std::vector<std::string> unreadable = info.unreadable;
    {
        const std::lock_guard lock{_lock};
        _info = std::move(info);
    }
    if (unreadable.empty()) {
        Q_EMIT changed();
    } else {
        logger.error("The plan's {} cannot be read; the plan on screen stays as it was", join(unreadable, ", "));
    }
}

void PlanRecord::set_bytes_used(std::int64_t bytes) {
    {
        const std::lock_guard lock{_lock};
        if (!_info) return;
        _info->bytes_used = bytes;
        std::erase(_info->unreadable, "bytes_used");
        if (!_info->unreadable.empty()) return;
    }
    Q_EMIT changed();
}

}  // namespace zephyn
