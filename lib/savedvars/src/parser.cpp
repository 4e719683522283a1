#include "savedvars/parser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "text_pool.h"
#include "utf8.h"

namespace savedvars {
namespace {

constexpr std::size_t kMaxDepth = 200;

bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_name_start(unsigned char c) {
    return is_letter(c) || c == '_';
}
bool is_name_char(unsigned char c) {
    return is_name_start(c) || is_digit(c);
}
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
int hex_digit(unsigned char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '`';
    out += text;
    out += '`';
    return out;
}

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

}  // namespace

std::string ParseError::display() const {
    return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text), length_(text.size()) {}

    std::expected<Document, ParseError> parse();

  private:
    unsigned char at(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }
    bool at_end() const { return position_ >= length_; }

    bool skip_trivia();
    bool skip_comment();
    std::string_view identifier();
    bool is_named_field();
    std::optional<std::size_t> long_bracket_level(std::size_t at) const;
    bool long_string(std::string_view& content, const char* unterminated);
    bool value(Value& out);
    bool number(Value& out);
    bool quoted_string(std::optional<SharedText>& out);
    bool escape(std::size_t open, std::string& bytes);
    bool table(Value& out);
    bool keyed_field_key(std::optional<Key>& key);
    void add_field(std::size_t base, std::optional<Table>& large, Key key, Value value);
    bool expect(char wanted);
    std::optional<Key> to_key(const Value& value);
    bool fail(std::size_t position, std::string message);
    ParseError error_at(std::size_t position, std::string message) const;

    SharedText text_of(std::string_view bytes, bool ascii);

    std::string_view text_;
    std::size_t length_;
    std::size_t position_ = 0;
    std::size_t depth_ = 0;

    std::size_t error_position_ = 0;
    std::string error_message_;

    TextPool pool_;
    std::string scratch_;
    // Entries of the tables under construction, innermost last; a table moves to a
    // `Table` of its own when it is complete or too large for a short scan.
    std::vector<Table::Entry> fields_;
};

std::expected<Document, ParseError> Parser::parse() {
    if (length_ >= 3 && text_.starts_with("\xEF\xBB\xBF")) {
        position_ = 3;
    }
    Document document;
    const auto failed = [&] { return std::unexpected(error_at(error_position_, error_message_)); };
    while (true) {
        if (!skip_trivia()) {
            return failed();
        }
        if (at_end()) {
            return document;
        }
        const std::string_view name = identifier();
        if (name.empty()) {
            fail(position_, "expected a variable name");
            return failed();
        }
        Value value;
        if (!skip_trivia() || !expect('=') || !this->value(value)) {
            return failed();
        }
        document.assignments.emplace_back(std::string(name), std::move(value));
        if (!skip_trivia()) {
            return failed();
        }
        if (!at_end() && at(position_) == ';') {
            ++position_;
        }
    }
}

bool Parser::skip_trivia() {
    // Most calls stop after a few blanks; comments take the slower path.
    while (!at_end()) {
        const unsigned char c = at(position_);
        if (is_space(c)) {
            ++position_;
        } else if (c == '-' && position_ + 1 < length_ && at(position_ + 1) == '-') {
            if (!skip_comment()) {
                return false;
            }
        } else {
            return true;
        }
    }
    return true;
}

// Skips the comment whose "--" is at the position.
bool Parser::skip_comment() {
    position_ += 2;
    if (long_bracket_level(position_)) {
        std::string_view ignored;
        return long_string(ignored, "unterminated long comment");
    }
    const void* line_feed = std::memchr(text_.data() + position_, '\n', length_ - position_);
    position_ = line_feed != nullptr
                    ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - text_.data())
                    : length_;
    return true;
}

std::string_view Parser::identifier() {
    const std::size_t start = position_;
    if (at_end() || !is_name_start(at(position_))) {
        return {};
    }
    ++position_;
    while (!at_end() && is_name_char(at(position_))) {
        ++position_;
    }
    return text_.substr(start, position_ - start);
}

bool Parser::is_named_field() {
    const std::size_t saved = position_;
    identifier();
    // A comment that can't be skipped makes this no named field; reading the field as a
    // value then reports the first problem in the text.
    const bool named = skip_trivia() && !at_end() && at(position_) == '=' &&
                       (position_ + 1 >= length_ || at(position_ + 1) != '=');
    position_ = saved;
    return named;
}

std::optional<std::size_t> Parser::long_bracket_level(std::size_t at) const {
    if (at >= length_ || this->at(at) != '[') {
        return std::nullopt;
    }
    std::size_t i = at + 1;
    while (i < length_ && this->at(i) == '=') {
        ++i;
    }
    if (i < length_ && this->at(i) == '[') {
        return i - at - 1;
    }
    return std::nullopt;
}

bool Parser::long_string(std::string_view& content, const char* unterminated) {
    const std::size_t open = position_;
    const std::size_t level = *long_bracket_level(open);
    position_ = open + level + 2;
    if (!at_end() && at(position_) == '\n') {
        ++position_;
        if (!at_end() && at(position_) == '\r') {
            ++position_;
        }
    } else if (!at_end() && at(position_) == '\r') {
        ++position_;
        if (!at_end() && at(position_) == '\n') {
            ++position_;
        }
    }
    const std::size_t start = position_;
    std::size_t search = start;
    while (search < length_) {
        const void* found = std::memchr(text_.data() + search, ']', length_ - search);
        if (found == nullptr) {
            break;
        }
        const auto close = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
        std::size_t i = close + 1;
        while (i < length_ && i - close - 1 < level && at(i) == '=') {
            ++i;
        }
        if (i - close - 1 == level && i < length_ && at(i) == ']') {
            content = text_.substr(start, close - start);
            position_ = i + 1;
            return true;
        }
        search = close + 1;
    }
    return fail(open, unterminated);
}

bool Parser::value(Value& out) {
    if (!skip_trivia()) {
        return false;
    }
    if (at_end()) {
        return fail(length_, "unexpected end of file, expected a value");
    }
    const unsigned char c = at(position_);
    if (c == '"' || c == '\'') {
        std::optional<SharedText> text;
        if (!quoted_string(text)) {
            return false;
        }
        out = Value::of_shared_str(std::move(*text));
        return true;
    }
    if (c == '-' || c == '.' || is_digit(c)) {
        return number(out);
    }
    if (c == '{') {
        return table(out);
    }
    if (c == '[') {
        if (!long_bracket_level(position_)) {
            return fail(position_, "unexpected character `[`");
        }
        std::string_view content;
        if (!long_string(content, "unterminated long string")) {
            return false;
        }
        out = Value::of_shared_str(text_of(content, false));
        return true;
    }
    if (is_name_start(c)) {
        const std::size_t start = position_;
        const std::string_view word = identifier();
        if (word == "nil") {
            out = Value();
        } else if (word == "true" || word == "false") {
            out = Value::of_bool(word == "true");
        } else if (word == "inf") {
            out = Value::of_float(std::numeric_limits<double>::infinity());
        } else if (word == "nan") {
            out = Value::of_float(std::numeric_limits<double>::quiet_NaN());
        } else {
            return fail(start, "unexpected identifier " + quoted(word));
        }
        return true;
    }
    return fail(position_, "unexpected character " + quoted(utf8::latin1_char(c)));
}

bool Parser::number(Value& out) {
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

    // The run of digits, points and exponents; its integer value is gathered on the way
    // for the common case of a plain integer.
    std::size_t end = position_;
    bool is_float = false;
    bool overflow = false;
    std::int64_t n = 0;
    while (end < length_) {
        const unsigned char c = at(end);
        if (is_digit(c)) {
            overflow = overflow || __builtin_mul_overflow(n, 10, &n) ||
                       __builtin_add_overflow(n, c - '0', &n);
            ++end;
        } else if (c == '.') {
            is_float = true;
            ++end;
        } else if (c == 'e' || c == 'E') {
            is_float = true;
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
    if (!is_float && !overflow) {
        position_ = end;
        out = Value::of_int(negative ? -n : n);
        return true;
    }
    // Digits beyond the 64-bit range are read as a float.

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

bool Parser::quoted_string(std::optional<SharedText>& out) {
    const std::size_t open = position_;
    const unsigned char quote = at(open);
    ++position_;
    bool escaped = false;
    unsigned char high_bits = 0;
    std::size_t run = position_;
    while (true) {
        if (at_end()) {
            return fail(open, "unterminated string");
        }
        const unsigned char c = at(position_);
        if (c == quote) {
            break;
        }
        if (c == '\n') {
            return fail(open, "unterminated string");
        }
        if (c == '\\') {
            if (!escaped) {
                scratch_.clear();
                escaped = true;
            }
            scratch_.append(text_.data() + run, position_ - run);
            if (!escape(open, scratch_)) {
                return false;
            }
            run = position_;
            continue;
        }
        high_bits |= c;
        ++position_;
    }
    std::string_view bytes = text_.substr(run, position_ - run);
    if (escaped) {
        scratch_.append(bytes);
        bytes = scratch_;
    }
    ++position_;
    out.emplace(text_of(bytes, !escaped && high_bits < 0x80));
    return true;
}

// Reads the escape at the backslash under the position and appends its bytes.
bool Parser::escape(std::size_t open, std::string& bytes) {
    ++position_;
    if (at_end()) {
        return fail(open, "unterminated string");
    }
    const unsigned char c = at(position_);
    switch (c) {
        case 'a':
            bytes += '\a';
            break;
        case 'b':
            bytes += '\b';
            break;
        case 'f':
            bytes += '\f';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'v':
            bytes += '\v';
            break;
        case '\\':
            bytes += '\\';
            break;
        case '"':
            bytes += '"';
            break;
        case '\'':
            bytes += '\'';
            break;
        case '\n':
        case '\r': {
            bytes += '\n';
            ++position_;
            const unsigned char pair = c == '\n' ? '\r' : '\n';
            if (!at_end() && at(position_) == pair) {
                ++position_;
            }
            return true;
        }
        case 'z':
            ++position_;
            while (!at_end() && is_space(at(position_))) {
                ++position_;
            }
            return true;
        case 'x': {
            ++position_;
            const int high = length_ - position_ >= 2 ? hex_digit(at(position_)) : -1;
            const int low = length_ - position_ >= 2 ? hex_digit(at(position_ + 1)) : -1;
            if (high < 0 || low < 0) {
                return fail(position_, "invalid \\x escape");
            }
            bytes += static_cast<char>(high * 16 + low);
            position_ += 2;
            return true;
        }
        default: {
            if (!is_digit(c)) {
                return fail(position_ + 1, "invalid escape " + quoted(std::string(1, '\\') +=
                                                                      utf8::latin1_char(c)));
            }
            int n = 0;
            for (int i = 0; i < 3 && !at_end() && is_digit(at(position_)); ++i, ++position_) {
                n = n * 10 + (at(position_) - '0');
            }
            if (n > 255) {
                return fail(position_, "decimal escape is too large");
            }
            bytes += static_cast<char>(n);
            return true;
        }
    }
    ++position_;
    return true;
}

bool Parser::table(Value& out) {
    const std::size_t open = position_;
    if (++depth_ > kMaxDepth) {
        return fail(open, "tables are nested too deeply");
    }
    ++position_;
    const std::size_t base = fields_.size();
    std::optional<Table> large;
    std::int64_t counter = 1;
    while (true) {
        if (!skip_trivia()) {
            return false;
        }
        Value field;
        const unsigned char c = at_end() ? 0 : at(position_);
        if (!at_end() && c == '}') {
            ++position_;
            break;
        }
        if (!at_end() && c == '[' && !long_bracket_level(position_)) {
            std::optional<Key> key;
            if (!keyed_field_key(key) || !value(field)) {
                return false;
            }
            add_field(base, large, std::move(*key), std::move(field));
        } else if (!at_end() && is_name_start(c) && is_named_field()) {
            const std::string_view name = identifier();
            if (!skip_trivia() || !expect('=') || !value(field)) {
                return false;
            }
            add_field(base, large, Key::of_shared_str(text_of(name, true)), std::move(field));
        } else {
            if (!value(field)) {
                return false;
            }
            add_field(base, large, Key::of_int(counter), std::move(field));
            ++counter;
        }
        if (!skip_trivia()) {
            return false;
        }
        if (!at_end() && (at(position_) == ',' || at(position_) == ';')) {
            ++position_;
            continue;
        }
        if (!expect('}')) {
            return false;
        }
        break;
    }
    --depth_;
    if (large) {
        large->entries_.shrink_to_fit();
        out = Value::of_table(std::move(*large));
        return true;
    }
    const auto first = fields_.begin() + static_cast<std::ptrdiff_t>(base);
    std::vector<Table::Entry> entries(std::make_move_iterator(first),
                                      std::make_move_iterator(fields_.end()));
    fields_.erase(first, fields_.end());
    out = Value::of_table(Table(std::move(entries)));
    return true;
}

// Reads "[key] =" of a keyed field, the position at its "[".
bool Parser::keyed_field_key(std::optional<Key>& key) {
    ++position_;
    if (!skip_trivia()) {
        return false;
    }
    if (!at_end() && (at(position_) == '"' || at(position_) == '\'')) {
        // The common case, a quoted name, becomes a key without passing through a Value.
        std::optional<SharedText> text;
        if (!quoted_string(text) || !skip_trivia() || !expect(']') || !skip_trivia() ||
            !expect('=')) {
            return false;
        }
        key = Key::of_shared_str(std::move(*text));
        return true;
    }
    Value key_value;
    if (!value(key_value) || !skip_trivia() || !expect(']') || !skip_trivia() || !expect('=')) {
        return false;
    }
    key = to_key(key_value);
    return key.has_value();
}

// Table::insert's rules on the entries of the table under construction.
void Parser::add_field(std::size_t base, std::optional<Table>& large, Key key, Value value) {
    if (large) {
        large->insert(std::move(key), std::move(value));
        return;
    }
    for (std::size_t i = base; i < fields_.size(); ++i) {
        if (fields_[i].first == key) {
            if (value.is_nil()) {
                fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                fields_[i].second = std::move(value);
            }
            return;
        }
    }
    if (value.is_nil()) {
        return;
    }
    fields_.emplace_back(std::move(key), std::move(value));
    if (fields_.size() - base > Table::kScanLimit) {
        const auto first = fields_.begin() + static_cast<std::ptrdiff_t>(base);
        std::vector<Table::Entry> entries(std::make_move_iterator(first),
                                          std::make_move_iterator(fields_.end()));
        fields_.erase(first, fields_.end());
        large.emplace(Table(std::move(entries)));
    }
}

bool Parser::expect(char wanted) {
    if (!at_end() && text_[position_] == wanted) {
        ++position_;
        return true;
    }
    const std::string expected = "expected " + quoted(std::string(1, wanted)) + ", found ";
    if (at_end()) {
        return fail(position_, expected + "end of file");
    }
    return fail(position_, expected + quoted(utf8::latin1_char(at(position_))));
}

std::optional<Key> Parser::to_key(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Nil:
            fail(position_, "a table key can't be nil");
            return std::nullopt;
        case Value::Kind::Bool:
            return Key::of_bool(*value.as_bool());
        case Value::Kind::Int:
            return Key::of_int(*value.as_int());
        case Value::Kind::Float:
            if (std::optional<Key> key = Key::from_float(*value.as_float())) {
                return key;
            }
            fail(position_, "a table key can't be NaN");
            return std::nullopt;
        case Value::Kind::Str:
            return Key::of_shared_str(*value.as_shared_str());
        case Value::Kind::Table:
            fail(position_, "a table can't be used as a table key");
            return std::nullopt;
    }
    return std::nullopt;
}

bool Parser::fail(std::size_t position, std::string message) {
    error_position_ = position;
    error_message_ = std::move(message);
    return false;
}

ParseError Parser::error_at(std::size_t position, std::string message) const {
    position = std::min(position, length_);
    const std::string_view before = text_.substr(0, position);
    std::size_t line = 1;
    for (char c : before) {
        line += c == '\n' ? 1 : 0;
    }
    const std::size_t last_line_feed = before.rfind('\n');
    const std::size_t line_start =
        last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
    const std::size_t column = 1 + utf8::count_lossy(before.substr(line_start));
    return ParseError{std::move(message), line, column};
}

SharedText Parser::text_of(std::string_view bytes, bool ascii) {
    if (!ascii) {
        ascii = true;
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
    }
    if (ascii) {
        return pool_.get(bytes);
    }
    std::string decoded;
    decoded.reserve(bytes.size());
    utf8::append_lossy(decoded, bytes);
    return pool_.get(decoded);
}

std::expected<Document, ParseError> parse(std::string_view text) {
    return Parser(text).parse();
}

}  // namespace savedvars
