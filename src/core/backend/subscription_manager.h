// The client of the user's plan and traffic quota: reads the plan with the current traffic window and adds the
// tunnel's traffic to it. The backend takes the user from the access token. It never throws for a network, HTTP or
// JSON failure: each is logged and comes back as nothing, and the views keep what they showed.
//
// Any thread but the UI thread; it keeps no state between calls.
#pragma once

#include <cstdint>
#include <optional>

#include "core/backend/function_call.h"
#include "core/backend/records.h"

namespace zephyn {

class SubscriptionManager {
public:
    SubscriptionManager(HttpClient& http, BackendAccess access, Duration timeout = 6s);

    std::optional<SubscriptionInfo> get_subscription();
    /// The new total of bytes in the current window. Sends nothing for a delta of zero or less.
    std::optional<std::int64_t> report_usage(std::int64_t bytes_delta);

private:
    FunctionCall _call;
    const Duration _timeout;
};

}  // namespace zephyn
