// Text made in a fixed buffer, without allocation or lock, for code that runs while the process is failing: a
// signal handler, an exception filter. What does not fit is cut. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zephyn::platform {

class RawText {
public:
    RawText& operator<<(std::string_view text) {
        for (const char c : text) put(c);
        return *this;
    }

    RawText& number(std::uint64_t value, int width = 1) {
        std::array<char, 20> digits{};
        int count = 0;
        do {
            digits.at(count++) = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < static_cast<int>(digits.size()));
        for (int pad = count; pad < width; ++pad) put('0');
        while (count > 0) put(digits.at(--count));
        return *this;
    }

    /// "0x" and sixteen hexadecimal digits, or as few as the value needs.
    RawText& hex(std::uintptr_t value, bool padded = true) {
        *this << "0x";
        bool leading = !padded;
        for (int shift = 60; shift >= 0; shift -= 4) {
            const auto digit = static_cast<unsigned>((value >> shift) & 0xF);
            leading = leading && digit == 0 && shift > 0;
            if (!leading) put("0123456789abcdef"[digit]);
        }
        return *this;
    }

    /// "2026-12-29 03:15:00 UTC", from the seconds since 1970.
    RawText& utc_time(std::int64_t epoch_seconds) {
        const std::int64_t days = floor_div(epoch_seconds, SECONDS_PER_DAY);
        const std::int64_t seconds = epoch_seconds - days * SECONDS_PER_DAY;
        // From days to the civil date, counting in eras of 400 years that begin on 1 March.
        const std::int64_t shifted = days + 719468;
        const std::int64_t era = floor_div(shifted, 146097);
        const std::int64_t day_of_era = shifted - era * 146097;
        const std::int64_t year_of_era =
            (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
        const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
        const std::int64_t month_index = (5 * day_of_year + 2) / 153;
        const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
        const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
        const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
        number(static_cast<std::uint64_t>(year), 4) << "-";
        number(static_cast<std::uint64_t>(month), 2) << "-";
        number(static_cast<std::uint64_t>(day), 2) << " ";
        number(static_cast<std::uint64_t>(seconds / 3600), 2) << ":";
        number(static_cast<std::uint64_t>(seconds / 60 % 60), 2) << ":";
        return number(static_cast<std::uint64_t>(seconds % 60), 2) << " UTC";
    }

    std::string_view view() const { return {_buffer.data(), _size}; }
    void clear() { _size = 0; }

private:
    static constexpr std::int64_t SECONDS_PER_DAY = 86400;

    static std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
        return value / divisor - (value % divisor < 0 ? 1 : 0);
    }

    void put(char c) {
        if (_size < _buffer.size()) _buffer.at(_size++) = c;
    }

    std::array<char, 1024> _buffer{};
    std::size_t _size = 0;
};

}  // namespace zephyn::platform
