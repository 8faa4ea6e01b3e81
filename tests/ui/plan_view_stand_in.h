// What the Connection tab asked of the plan view, while the plan view is not part of the build.
#pragma once

#include <cstdint>
#include <vector>

#include "support/guarded.h"
#include "ui/tabs/subscription_view.h"

namespace zephyn {

struct PlanCalls {
    int refreshes = 0;
    int resets = 0;
    int quota_dialogs = 0;
    std::vector<std::int64_t> totals;
};

extern Guarded<PlanCalls> plan_calls;

}  // namespace zephyn
