// The user's plan as last fetched: one record that the Settings tab's quota card, the Subscription tab, the country
// list's pool locks and the usage reports share. Set and read on any thread; `changed` is delivered on the thread of
// the record's receivers (the UI thread), once per set.
#pragma once

#include <QObject>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/backend/records.h"

namespace zephyn {

class PlanRecord : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Nothing until the first fetch answered.
    std::optional<SubscriptionInfo> get() const;
    /// A record with unreadable byte counts is kept, for the usage reports, but not shown: `changed` stays silent.
    void set(SubscriptionInfo info);
    /// The byte count that a usage report answered; nothing before the first fetch.
    void set_bytes_used(std::int64_t bytes);

Q_SIGNALS:
    void changed();

private:
    mutable std::mutex _lock;
    std::optional<SubscriptionInfo> _info;
};

}  // namespace zephyn
