#include "ui/shell/plan_record.h"

namespace zephyn {

std::optional<SubscriptionInfo> PlanRecord::get() const {
    const std::lock_guard lock{_lock};
    return _info;
}

void PlanRecord::set(SubscriptionInfo info) {
    {
        const std::lock_guard lock{_lock};
        _info = std::move(info);
    }
    Q_EMIT changed();
}

void PlanRecord::set_bytes_used(std::int64_t bytes) {
    {
        const std::lock_guard lock{_lock};
        if (!_info) return;
        _info->bytes_used = bytes;
    }
    Q_EMIT changed();
}

}  // namespace zephyn
