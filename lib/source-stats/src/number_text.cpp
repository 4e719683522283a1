/*
 * Parses the integer and float texts of combat-log fields. integer_text checks the sign and digits
 * itself, so std::from_chars only has to catch values out of range. float_text reads the infinity
 * and NaN words by hand and checks every other text against the grammar with decimal_parts before
 * std::from_chars converts it. When from_chars reports out of range, overflows decides between
 * infinity and zero.
 */
#include "number_text.h"

#include <charconv>
#include <limits>

namespace sources::stats::combat_log {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// lower_word must already be lowercase; only ASCII A–Z are folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i])
            return false;
    }
    return true;
}

// The parts of a decimal float text, checked against the grammar.
struct Decimal {
    std::string_view integer_digits;
    std::string_view fraction_digits;
    bool exponent_negative = false;
    std::string_view exponent_digits;
};

// Expects the sign to be stripped already. Accepts "5.", ".5" and "5e-3", but rejects ".", "1e"
// and "1e+". At least one digit must stand before or after the point.
std::optional<Decimal> decimal_parts(std::string_view text) {
    Decimal d;
    std::size_t i = 0;
    while (i < text.size() && is_digit(text[i]))
        ++i;
    d.integer_digits = text.substr(0, i);
    if (i < text.size() && text[i] == '.') {
        std::size_t start = ++i;
        while (i < text.size() && is_digit(text[i]))
            ++i;
        d.fraction_digits = text.substr(start, i - start);
    }
    if (d.integer_digits.empty() && d.fraction_digits.empty())
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            d.exponent_negative = text[i] == '-';
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && is_digit(text[i]))
            ++i;
        d.exponent_digits = text.substr(start, i - start);
        if (d.exponent_digits.empty())
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    return d;
}

// Whether a decimal that from_chars found out of range is too large (else too small):
// the power of ten of its first non-zero digit decides.
bool overflows(const Decimal& d) {
    // Saturating exponent: anything beyond a few thousand is far outside double's range.
    std::int64_t exponent = 0;
    // The exponent stops growing past a million, so a long run of exponent digits can't overflow
    // the int64 and still counts as far out of range.
    for (char c : d.exponent_digits) {
        exponent = exponent * 10 + (c - '0');
        if (exponent > 1'000'000)
            break;
    }
    if (d.exponent_negative)
        exponent = -exponent;
    // A first non-zero integer digit with `places` digits from it has a magnitude near
    // 10^(places−1+exponent). "5e400" gives 1+400 > 0, which is too large; "5e-400" gives 1−400,
    // which is too small.
    std::size_t first = d.integer_digits.find_first_not_of('0');
    if (first != std::string_view::npos) {
        auto places = static_cast<std::int64_t>(d.integer_digits.size() - first);
        return exponent + places > 0;
    }
    // Here `zeros` counts the fraction zeros before the first non-zero digit. "0.001e-400" gives
    // −400−2 < 0, which is too small. A text of only zeros is never too large.
    std::size_t zeros = d.fraction_digits.find_first_not_of('0');
    if (zeros == std::string_view::npos)
        return false;
    return exponent - static_cast<std::int64_t>(zeros) > 0;
}

}  // namespace

// "+5" gives 5 and "-5" gives −5. "+", "" and "5x" give none. "9223372036854775808" gives none
// because from_chars reports it out of range.
std::optional<std::int64_t> integer_text(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    for (char c : digits) {
        if (!is_digit(c))
            return std::nullopt;
    }
    // from_chars takes a '-' but not a '+'.
    std::string_view parsed = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc{} || end != parsed.data() + parsed.size())
        return std::nullopt;
    return value;
}

// The sign is taken off before anything else, so "-inf" gives −infinity and "+nan" gives NaN. It
// is put back after the conversion, so "-0" gives negative zero.
std::optional<double> float_text(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }
    if (equals_ignoring_case(body, "nan"))
        return std::numeric_limits<double>::quiet_NaN();

    auto decimal = decimal_parts(body);
    if (!decimal)
        return std::nullopt;
    double value = 0;
    auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // "1e400" becomes infinity, and "-1e400" becomes −infinity once the sign is applied; "1e-400"
    // becomes 0.0.
    if (error == std::errc::result_out_of_range) {
        value = overflows(*decimal) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace sources::stats::combat_log
