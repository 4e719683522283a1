// Timestamps of combat-log lines, with every step of the arithmetic checked.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "number_text.h"
#include "source-api/fields.h"
#include "source-stats/combat_log.h"
#include "unicode_space.h"

namespace sources::stats::combat_log {
namespace {

using Int = std::int64_t;

// Overflow of the 64-bit result comes back as an empty optional, so an out-of-range date or clock
// makes time return none instead of wrapping.
std::optional<Int> add(Int a, Int b) {
    Int out;
    if (__builtin_add_overflow(a, b, &out))
        return std::nullopt;
    return out;
}

std::optional<Int> sub(Int a, Int b) {
    Int out;
    if (__builtin_sub_overflow(a, b, &out))
        return std::nullopt;
    return out;
}

std::optional<Int> mul(Int a, Int b) {
    Int out;
    if (__builtin_mul_overflow(a, b, &out))
        return std::nullopt;
    return out;
}

// C++ division truncates toward zero. This steps the quotient down when there is a remainder and
// the signs differ, so floor_div(-1, 400) is −1, not 0. Only 400 is passed as b here.
Int floor_div(Int a, Int b) {
    Int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The zone offset in whole seconds: the last '+' or '-' of the clock begins it unless it
// is the clock's first character. The clock is shortened to what stands before it.
std::optional<Int> take_offset(std::string_view& clock) {
    // For "12:30:05.5-5", the '-' gives hours −5, the clock becomes "12:30:05.5", and −18000 is
    // returned. A sign at index 0 or no sign leaves the clock whole and returns offset 0.
    std::size_t sign = clock.find_last_of("+-");
    if (sign == std::string_view::npos || sign == 0)
        return 0;
    // The substring keeps its sign, so float_text reads the offset's direction too. Fractional
    // hours work: "+5.5" gives 19800 seconds.
    auto hours = float_text(clock.substr(sign));
    if (!hours || !std::isfinite(*hours))
        return std::nullopt;
    clock = clock.substr(0, sign);
    return sources::saturate(std::round(*hours * 3600.0));
}

struct Parts {
    std::string_view first, second, third;
};

// The first three parts of `text` split at `separator`; text after a third separator is
// dropped.
std::optional<Parts> three_parts(std::string_view text, char separator) {
    // Fewer than two separators give none. For "1/2/3/4", the parts are "1", "2" and "3", and "4"
    // is dropped. Empty parts are kept; the caller's number parsing rejects them.
    std::size_t a = text.find(separator);
    if (a == std::string_view::npos)
        return std::nullopt;
    std::size_t b = text.find(separator, a + 1);
    if (b == std::string_view::npos)
        return std::nullopt;
    std::size_t c = text.find(separator, b + 1);
    std::string_view third =
        c == std::string_view::npos ? text.substr(b + 1) : text.substr(b + 1, c - b - 1);
    return Parts{text.substr(0, a), text.substr(a + 1, b - a - 1), third};
}

}  // namespace

// Rounds to one decimal, with halves going away from zero as std::round does: 2.25 becomes 22.5,
// then 23, then 2.3.
double round1(double v) {
    return std::round(v * 10.0) / 10.0;
}

// Counts days from the Unix epoch using years that start in March, so a leap day falls at a year's
// end. Tracing year 1970, month 1, day 1: y is 1969, era 4, yoe 369, the month term 306, doe
// 135080, and 584388 + 135080 − 719468 gives 0.
std::optional<Int> days_from_civil(Int year, Int month, Int day) {
    Int y = year;
    if (month < 3) {
        auto previous = sub(year, 1);
        if (!previous)
            return std::nullopt;
        y = *previous;
    }
    Int era = floor_div(y, 400);
    Int yoe = ((y % 400) + 400) % 400;  // y − era × 400, without the overflowing product
    auto shifted = add(month, 9);
    if (!shifted)
        return std::nullopt;
    Int doy_base = (153 * (*shifted % 12) + 2) / 5;  // |rem| < 12
    auto doy = add(doy_base, day);
    if (!doy)
        return std::nullopt;
    doy = sub(*doy, 1);
    if (!doy)
        return std::nullopt;
    // yoe lies in 0..399, so this product can't overflow; only adding the day of year is checked.
    auto doe = add(yoe * 365 + yoe / 4 - yoe / 100, *doy);
    if (!doe)
        return std::nullopt;
    // One 400-year era holds 146097 days.
    auto days = mul(era, 146097);
    if (!days)
        return std::nullopt;
    days = add(*days, *doe);
    if (!days)
        return std::nullopt;
    return sub(*days, 719468);
}

// Reads "month/day/year hours:minutes:seconds" with an optional hour offset into Unix seconds.
// Seconds are floored, and the offset is subtracted, so "1/1/1970 00:00:01.5+1" gives 1 − 3600 =
// −3599. Ranges of the parts are not checked here; only overflow is.
std::optional<Int> time(std::string_view text) {
    text = trim_unicode_space(text);
    // Trimming first keeps a leading space from producing an empty date; the first ASCII space
    // then separates the date from the clock.
    std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::string_view date = text.substr(0, space);
    std::string_view clock = text.substr(space + 1);

    auto date_parts = three_parts(date, '/');
    if (!date_parts)
        return std::nullopt;
    auto month = integer_text(date_parts->first);
    auto day = integer_text(date_parts->second);
    auto year = integer_text(date_parts->third);
    if (!month || !day || !year)
        return std::nullopt;

    // The offset is cut off before the clock is split, so its sign and hours don't join the
    // seconds part.
    auto offset = take_offset(clock);
    if (!offset)
        return std::nullopt;

    auto clock_parts = three_parts(clock, ':');
    if (!clock_parts)
        return std::nullopt;
    auto hours = integer_text(clock_parts->first);
    auto minutes = integer_text(clock_parts->second);
    auto seconds = float_text(clock_parts->third);
    if (!hours || !minutes || !seconds || !std::isfinite(*seconds))
        return std::nullopt;
    // Flooring sends −0.5 to −1. The bounds are ±2^63, which is exact as a double, so the cast
    // below only sees values that fit in int64.
    double whole_seconds = std::floor(*seconds);
    if (whole_seconds >= 9223372036854775808.0 || whole_seconds < -9223372036854775808.0) {
        return std::nullopt;
    }

    auto days = days_from_civil(*year, *month, *day);
    if (!days)
        return std::nullopt;
    std::optional<Int> total = mul(*days, 86400);
    // Hours and then minutes are scaled and added, each step checked. The check at the loop's
    // start also catches an overflow in the day product.
    for (auto [value, unit] : {std::pair{*hours, Int{3600}}, std::pair{*minutes, Int{60}}}) {
        if (!total)
            return std::nullopt;
        auto part = mul(value, unit);
        if (!part)
            return std::nullopt;
        total = add(*total, *part);
    }
    if (!total)
        return std::nullopt;
    total = add(*total, static_cast<Int>(whole_seconds));
    if (!total)
        return std::nullopt;
    return sub(*total, *offset);
}

}  // namespace sources::stats::combat_log
