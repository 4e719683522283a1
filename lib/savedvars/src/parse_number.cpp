#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "parser_state.h"

namespace savedvars {
namespace {

// The float a decimal run denotes when it lies beyond the double range: infinity for
// huge magnitudes, zero for tiny ones.
double out_of_range_value(std::string_view run) {
    const std::size_t e = run.find_first_of("eE");
    const std::string_view mantissa = run.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = run.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            digits.remove_prefix(1);
        }
        for (char c : digits) {
            exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // Decimal magnitude of the mantissa: digits before the point (after leading zeros),
    // or minus the zeros that follow the point.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    long magnitude = 0;
    if (first != std::string_view::npos) {
        magnitude = first < point ? static_cast<long>(point - first)
                                  : -static_cast<long>(first - point - 1);
    }
    return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;

constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000,
                                          1000000000000000000,
                                          10000000000000000000U};

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Eight bytes of text as one word, the first byte lowest.
std::uint64_t eight_bytes(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = std::byteswap(word);
    }
    return word;
}

// The number eight digit values 0..9 spell, one a byte, the first byte the most
// significant digit: pairs, then fours, then the eight, each step one multiplication.
std::uint64_t eight_digits_value(std::uint64_t digits) {
    digits = digits * 10 + (digits >> 8);
    constexpr std::uint64_t pairs = 0x000000FF000000FF;
    return (((digits & pairs) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & pairs) * (1 + (10000ULL << 32)))) >>
           32;
}

// Reads the digits from `at` onwards into `mantissa` (which wraps past 19 digits) and
// returns how many there were. Eight bytes are tested at a time while eight remain.
std::size_t read_digits(const char* text, std::size_t length, std::size_t& at,
                        std::uint64_t& mantissa) {
    const std::size_t from = at;
    while (length - at >= 8) {
        // Digits become 0..9, and the first other byte has its top bit set in `others`
        // (a byte of 0x8A or more carries into the next, but only the first counts).
        const std::uint64_t values = eight_bytes(text + at) ^ (kEveryByte * '0');
        const std::uint64_t others =
            ((values + kEveryByte * (0x80 - 10)) | values) & (kEveryByte * 0x80);
        if (others == 0) {
            mantissa = mantissa * 100000000 + eight_digits_value(values);
            at += 8;
            continue;
        }
        const int count = std::countr_zero(others) / 8;
        if (count == 1) {
            mantissa = mantissa * 10 + (values & 0xFF);
            at += 1;
        } else if (count > 0) {
            // The digits move to the top bytes, behind zeros.
            mantissa =
                mantissa * kPowersOfTen[count] + eight_digits_value(values << (64 - 8 * count));
            at += count;
        }
        return at - from;
    }
    while (at < length && is_digit(static_cast<unsigned char>(text[at]))) {
        mantissa = mantissa * 10 + static_cast<unsigned>(text[at++] - '0');
    }
    return at - from;
}

// The double nearest to mantissa / 10^fraction_digits, for mantissas above 2^53 (not
// exact as a double) and up to 19 fraction digits. One rounded division guesses within
// about a unit in the last place; exact 128-bit arithmetic then confirms the guess or its
// neighbour towards the true value. False where neither is provably nearest (a tie, or
// a power of two, whose lower gap is narrower): the caller reads those in full.
bool nearest_double(std::uint64_t mantissa, std::size_t fraction_digits, double& out) {
    using Wide = unsigned __int128;
    constexpr std::uint64_t hidden = std::uint64_t{1} << 52;
    const double guess = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
    const auto bits = std::bit_cast<std::uint64_t>(guess);
    // guess = significand * 2^exponent
    const int exponent = static_cast<int>(bits >> 52) - 1075;
    const std::uint64_t significand = (bits & (hidden - 1)) | hidden;
    if (significand == hidden || exponent < -63 || exponent > 11) {
        return false;
    }
    // |mantissa / 10^k - guess| < 2^exponent / 2, both sides times 2 * 10^k and, for a
    // negative exponent, times 2^-exponent, so that every term is a whole number.
    const Wide scale = kPowersOfTen[fraction_digits];
    Wide exact;
    Wide guessed;
    Wide half_unit;
    if (exponent < 0) {
        exact = Wide{mantissa} << (1 - exponent);
        guessed = (Wide{significand} * scale) << 1;
        half_unit = scale;
    } else {
        exact = Wide{mantissa} << 1;
        guessed = (Wide{significand} * scale) << (exponent + 1);
        half_unit = scale << exponent;
    }
    const bool above = exact > guessed;
    const Wide distance = above ? exact - guessed : guessed - exact;
    if (distance < half_unit) {
        out = guess;
        return true;
    }
    // The neighbour is two half units further on: its distance is |distance - 2 half_unit|.
    // Below, its own lower gap must still be a whole unit.
    if (distance > half_unit && distance < 3 * half_unit && (above || significand - 1 > hidden)) {
        out = std::bit_cast<double>(above ? bits + 1 : bits - 1);
        return true;
    }
    return false;
}

}  // namespace

// The common shapes: an integer of up to 19 digits that fits 64 bits, and a decimal with
// up to 19 digits and no exponent. Everything else goes to `number_in_full`.
bool Parser::number(Value& out) {
    const char* const text = text_.data();
    std::size_t at = position_;
    const bool negative = text[at] == '-';
    at += negative ? 1 : 0;
    const std::size_t first = at;
    std::uint64_t mantissa = 0;
    std::size_t digits = read_digits(text, length_, at, mantissa);
    if (digits == 0) {
        return number_in_full(out);
    }
    unsigned char next = at < length_ ? static_cast<unsigned char>(text[at]) : 0;
    if (next != '.') {
        if ((next | 0x20) == 'x' || (next | 0x20) == 'e' || digits > 19 ||
            mantissa > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return number_in_full(out);
        }
        position_ = at;
        const auto n = static_cast<std::int64_t>(mantissa);
        out = Value::of_int(negative ? -n : n);
        return true;
    }
    ++at;
    const std::size_t fraction_digits = read_digits(text, length_, at, mantissa);
    digits += fraction_digits;
    next = at < length_ ? static_cast<unsigned char>(text[at]) : 0;
    if ((next | 0x20) == 'e' || next == '.' || digits > 19) {
        return number_in_full(out);
    }
    double d;
    if (mantissa <= (std::uint64_t{1} << 53)) {
        // Both exact as doubles, so the one division rounds correctly.
        d = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
    } else if (!nearest_double(mantissa, fraction_digits, d)) {
        const auto [end, ec] = std::from_chars(text + first, text + at, d);
        if (ec != std::errc{} || end != text + at) {
            return number_in_full(out);
        }
    }
    position_ = at;
    out = Value::of_float(negative ? -d : d);
    return true;
}

bool Parser::number_in_full(Value& out) {
    const std::size_t start = position_;
    const bool negative = at(position_) == '-';
    if (negative) {
        ++position_;
        while (!at_end() && (at(position_) == ' ' || at(position_) == '\t')) {
            ++position_;
        }
    }

    if (position_ + 1 < length_ && at(position_) == '0' && (at(position_ + 1) | 0x20) == 'x') {
        position_ += 2;
        const std::size_t digits = position_;
        std::int64_t n = 0;
        constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
        for (int d; !at_end() && (d = hex_digit(at(position_))) >= 0; ++position_) {
            if (n > (max - d) / 16) {
                return fail(start, "invalid hex number");
            }
            n = n * 16 + d;
        }
        if (position_ == digits) {
            return fail(start, "invalid hex number");
        }
        out = Value::of_int(negative ? -n : n);
        return true;
    }

    if (negative && length_ - position_ >= 3) {
        const std::string_view word = text_.substr(position_, 3);
        const bool ends = position_ + 3 >= length_ || !is_name_char(at(position_ + 3));
        if (ends && (word == "inf" || word == "nan")) {
            position_ += 3;
            out = Value::of_float(word == "inf" ? -std::numeric_limits<double>::infinity()
                                                : std::numeric_limits<double>::quiet_NaN());
            return true;
        }
    }

    // The run of digits, points and exponents. Its digits are gathered on the way, so
    // that integers and short decimals need no second reading; with more than 19 digits
    // the gathered value may wrap and is not used.
    std::size_t end = position_;
    std::uint64_t mantissa = 0;
    while (end < length_ && is_digit(at(end))) {
        mantissa = mantissa * 10 + (at(end++) - '0');
    }
    std::size_t digits = end - position_;
    std::size_t fraction_digits = 0;
    const bool point = end < length_ && at(end) == '.';
    if (point) {
        const std::size_t fraction = ++end;
        while (end < length_ && is_digit(at(end))) {
            mantissa = mantissa * 10 + (at(end++) - '0');
        }
        fraction_digits = end - fraction;
        digits += fraction_digits;
    }
    // Anything further (an exponent, a second point) goes to the full float reader.
    const std::size_t simple_end = end;
    while (end < length_) {
        const unsigned char c = at(end);
        if (is_digit(c) || c == '.') {
            ++end;
        } else if (c == 'e' || c == 'E') {
            ++end;
            if (end < length_ && (at(end) == '+' || at(end) == '-')) {
                ++end;
            }
        } else {
            break;
        }
    }
    const std::string_view run = text_.substr(position_, end - position_);
    if (run.empty() || run == ".") {
        return fail(start, "expected a number");
    }
    const bool simple = end == simple_end && digits > 0 && digits <= 19;
    if (simple && !point &&
        mantissa <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        position_ = end;
        const auto n = static_cast<std::int64_t>(mantissa);
        out = Value::of_int(negative ? -n : n);
        return true;
    }
    if (end == simple_end && !point) {
        std::int64_t n = 0;
        const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), n);
        if (ec == std::errc{} && ptr == run.data() + run.size()) {
            position_ = end;
            out = Value::of_int(negative ? -n : n);
            return true;
        }
        // Digits beyond the 64-bit range are read as a float.
    }
    // A decimal whose digits fit in a double's mantissa divides exactly by a power of
    // ten that is itself exact, and the division rounds correctly.
    if (simple && point && mantissa <= (std::uint64_t{1} << 53) && fraction_digits <= 22) {
        const double d = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
        position_ = end;
        out = Value::of_float(negative ? -d : d);
        return true;
    }

    double d = 0;
    const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), d);
    if (ptr != run.data() + run.size() || ec == std::errc::invalid_argument) {
        return fail(start, "invalid number " + quoted(run));
    }
    if (ec == std::errc::result_out_of_range) {
        d = out_of_range_value(run);
    }
    position_ = end;
    out = Value::of_float(negative ? -d : d);
    return true;
}

}  // namespace savedvars
