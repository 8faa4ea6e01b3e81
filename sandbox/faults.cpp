#include "sandbox/faults.h"

#include "support/text.h"

namespace zephyn::sandbox {

std::string Fault::answer() const {
    return output.value_or(kind == Kind::rubbish ? "<html>\xff\xfe{\"not\": what was asked" : "injected failure");
}

void Faults::inject(const std::string& target, Fault fault) {
    _faults.with([&](auto& faults) { faults.emplace(target, std::move(fault)); });
}

void Faults::lift(const std::string& target) {
    _faults.with([&](auto& faults) { faults.erase(target); });
}

void Faults::lift_all() {
    _faults.set({});
}

std::optional<Fault> Faults::strike(const std::string& target, std::string_view call) {
    std::optional<Fault> struck = _faults.with([&](auto& faults) -> std::optional<Fault> {
        for (auto [entry, end] = faults.equal_range(target); entry != end; ++entry) {
            Fault& fault = entry->second;
            if (fault.times == 0 || !contains(call, fault.matching) || fault.skip-- > 0) continue;
            --fault.times;
            return fault;
        }
        return std::nullopt;
    });
    if (struck && struck->on_hit) struck->on_hit();
    return struck;
}

bool Faults::holds(const std::string& target, std::string_view call) const {
    return _faults.with([&](const auto& faults) {
        for (auto [entry, end] = faults.equal_range(target); entry != end; ++entry) {
            const Fault& fault = entry->second;
            if (fault.times != 0 && contains(call, fault.matching) && fault.skip <= 0) return true;
        }
        return false;
    });
}

}  // namespace zephyn::sandbox
