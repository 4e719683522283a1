#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "parser_state.h"
#include "savedvars/utf8.h"

namespace savedvars {

std::string ParseError::display() const {
    return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A file cut short while it was read may still parse, its lost end read as zeros: such a
// parse is no reading of the file.
std::expected<Document, ParseError> Parser::parse() {
    std::expected<Document, ParseError> document = parse_text();
    if (file_ != nullptr) {
        if (const std::optional<std::size_t> missing = file_->missing_from()) {
            return std::unexpected(changed_error(*missing));
        }
    }
    return document;
}

std::expected<Document, ParseError> Parser::parse_text() {
    // A text of the document keeps its size in 32 bits.
    if (length_ > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(ParseError{"the file is larger than 4 GiB", 1, 1});
    }
    if (length_ >= 3 && text_.starts_with("\xEF\xBB\xBF")) {
        position_ = 3;
    }
    Document document;
    const auto failed = [&] { return std::unexpected(error_at(error_position_, error_message_)); };
    while (true) {
        passed_here();
        if (!skip_trivia()) {
            return failed();
        }
        if (at_end()) {
            document.arena_ = std::move(arena_);
            return document;
        }
        // Copied before the value is read: the file's pages may be given back meanwhile.
        std::string name(identifier());
        if (name.empty()) {
            fail(position_, "expected a variable name");
            return failed();
        }
        Value value;
        if (!skip_trivia() || !expect('=') || !this->value(value)) {
            return failed();
        }
        document.assignments_.emplace_back(std::move(name), std::move(value));
        if (!skip_trivia()) {
            return failed();
        }
        if (!at_end() && at(position_) == ';') {
            ++position_;
        }
    }
}

bool Parser::skip_trivia_and_comments() {
    while (!at_end()) {
        const unsigned char c = at(position_);
        if (is_space(c)) {
            position_ = skip_blanks(text_, position_);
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
    // Most comments are short notes such as "-- [12]": a plain loop finds their end
    // sooner than a call to memchr.
    const std::size_t near_end = std::min(length_, position_ + 32);
    while (position_ < near_end && at(position_) != '\n') {
        ++position_;
    }
    if (position_ == near_end && near_end < length_) {
        const void* line_feed = std::memchr(text_.data() + position_, '\n', length_ - position_);
        position_ =
            line_feed != nullptr
                ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - text_.data())
                : length_;
    }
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

bool Parser::value(Value& out) {
    if (!skip_trivia()) {
        return false;
    }
    if (at_end()) {
        return fail(length_, "unexpected end of file, expected a value");
    }
    const unsigned char c = at(position_);
    if (c == '"' || c == '\'') {
        ArenaText text{};
        if (!quoted_string(text, TextRole::Value)) {
            return false;
        }
        out = Value::of_arena_str(text);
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
        out = Value::of_arena_str(text_of_input(content));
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

bool Parser::table(Value& out) {
    const std::size_t open = position_;
    if (++depth_ > kMaxDepth) {
        return fail(open, "tables are nested too deeply");
    }
    ++position_;
    Frame frame{field_keys_.size(), true, false};
    std::int64_t counter = 1;
    while (true) {
        passed_here();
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
            const std::size_t index = field_keys_.size() - frame.base;
            if (!keyed_field_key(key, index) || !value(field)) {
                return false;
            }
            add_field(frame, std::move(*key), std::move(field));
        } else if (!at_end() && is_name_start(c) && is_named_field()) {
            // A text of the document before the value is read: the pages under the name
            // may be given back while a long value is read.
            Key key = Key::of_arena_str(text_of(identifier(), true, TextRole::Key));
            if (!skip_trivia() || !expect('=') || !value(field)) {
                return false;
            }
            add_field(frame, std::move(key), std::move(field));
        } else {
            if (!value(field)) {
                return false;
            }
            add_field(frame, Key::of_int(counter), std::move(field));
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
    out = Value::of_arena_table(complete_table(frame));
    return true;
}

Table* Parser::complete_table(const Frame& frame) {
    const std::size_t size = field_keys_.size() - frame.base;
    const KeyList keys = keys_of_fields(frame.base, frame.sequence);
    Value* values = nullptr;
    if (size > 0) {
        values = static_cast<Value*>(arena_->allocate(size * sizeof(Value), alignof(Value)));
        std::uninitialized_move_n(field_values_.begin() + static_cast<std::ptrdiff_t>(frame.base),
                                  size, values);
    }
    field_keys_.erase(field_keys_.begin() + static_cast<std::ptrdiff_t>(frame.base),
                      field_keys_.end());
    field_values_.erase(field_values_.begin() + static_cast<std::ptrdiff_t>(frame.base),
                        field_values_.end());
    void* place = arena_->allocate(sizeof(Table), alignof(Table));
    return new (place)
        Table(keys.keys, values, static_cast<std::uint32_t>(size), keys.index, keys.ascending_ints);
}

// What tells a key of this parse from another of its kind: its number, or where its text
// lies in the arena.
std::uint64_t Parser::key_record(const Key& key) {
    switch (key.kind_) {
        case Key::Kind::Int:
            return static_cast<std::uint64_t>(key.payload_.i);
        case Key::Kind::Str:
            return reinterpret_cast<std::uintptr_t>(key.payload_.chars) ^
                   (std::uint64_t{key.text_size_} << 48) ^ (key.pooled_ ? 1ULL << 47 : 0);
        case Key::Kind::Bool:
            return key.payload_.b ? 1 : 0;
        case Key::Kind::Float:
            return key.payload_.f.bits;
    }
    return 0;
}

// Bit for bit the same key: the same kind and number, or the same text in the arena.
bool Parser::same_key_record(const Key& a, const Key& b) {
    if (a.kind_ != b.kind_) {
        return false;
    }
    if (a.kind_ == Key::Kind::Str) {
        return a.payload_.chars == b.payload_.chars && a.text_size_ == b.text_size_ &&
               a.pooled_ == b.pooled_;
    }
    return key_record(a) == key_record(b);
}

Parser::KeyList Parser::keys_of_fields(std::size_t base, bool sequence) {
    const std::size_t size = field_keys_.size() - base;
    const std::span<const Key> keys(field_keys_.data() + base, size);
    if (size == 0) {
        return {};
    }
    if (sequence || Table::holds_one_to_n(keys)) {
        return KeyList{shared_sequence_keys(size), nullptr, size, 0};
    }
    std::uint64_t hash = size;
    for (const Key& key : keys) {
        hash = (hash ^ key_record(key) ^ static_cast<std::uint64_t>(key.kind_)) *
               0x9e3779b97f4a7c15ULL;
        hash ^= hash >> 29;
    }
    KeyList& recent = key_lists_[hash % kKeyListSlots];
    if (recent.hash == hash && recent.size == size &&
        std::equal(keys.begin(), keys.end(), recent.keys, same_key_record)) {
        return recent;
    }
    Key* stored = static_cast<Key*>(arena_->allocate(size * sizeof(Key), alignof(Key)));
    std::uninitialized_move_n(field_keys_.begin() + static_cast<std::ptrdiff_t>(base), size,
                              stored);
    FieldIndex* index = nullptr;
    // Lists of records by id mostly come in ascending order: those are searched, and go
    // without an index.
    const bool ascending =
        size > Table::kScanLimit && Table::ascending_ints(std::span<const Key>(stored, size));
    if (size > Table::kScanLimit && !ascending) {
        index = new (arena_->allocate(sizeof(FieldIndex), alignof(FieldIndex)))
            FieldIndex(arena_.get());
        index->build(std::span<const Key>(stored, size));
    }
    recent = KeyList{stored, index, size, hash, ascending};
    return recent;
}

// Grows by doubling at least, so that sequences of growing sizes take at most twice the
// keys of the largest.
Key* Parser::shared_sequence_keys(std::size_t size) {
    if (size > sequence_keys_size_) {
        const std::size_t grown = std::max({size, sequence_keys_size_ * 2, std::size_t{64}});
        Key* keys = static_cast<Key*>(arena_->allocate(grown * sizeof(Key), alignof(Key)));
        for (std::size_t i = 0; i < grown; ++i) {
            new (&keys[i]) Key(Key::of_int(static_cast<std::int64_t>(i + 1)));
        }
        sequence_keys_ = keys;
        sequence_keys_size_ = grown;
    }
    return sequence_keys_;
}

// Reads "[key] =" of a keyed field, the position at its "[". `index` is the field's
// position in its table.
bool Parser::keyed_field_key(std::optional<Key>& key, std::size_t index) {
    if (const std::optional<ArenaText> name = plain_key_name(index)) {
        if (!skip_trivia() || !expect(']') || !skip_trivia() || !expect('=')) {
            return false;
        }
        key = Key::of_arena_str(*name);
        return true;
    }
    ++position_;
    if (!skip_trivia()) {
        return false;
    }
    if (!at_end() && (at(position_) == '"' || at(position_) == '\'')) {
        // The common case, a quoted name, becomes a key without passing through a Value.
        ArenaText text{};
        if (!quoted_string(text, TextRole::Key) || !skip_trivia() || !expect(']') ||
            !skip_trivia() || !expect('=')) {
            return false;
        }
        key = Key::of_arena_str(text);
        return true;
    }
    Value key_value;
    if (!value(key_value) || !skip_trivia() || !expect(']') || !skip_trivia() || !expect('=')) {
        return false;
    }
    key = to_key(key_value);
    return key.has_value();
}

// The common key, a quoted name of plain ASCII right after the "[" under the position:
// no escapes, quotes, line breaks or other bytes that need decoding. Returns the name and
// leaves the position after its closing quote, or returns nothing and moves nothing.
std::optional<ArenaText> Parser::plain_key_name(std::size_t index) {
    if (position_ + 1 >= length_) {
        return std::nullopt;
    }
    const unsigned char quote = at(position_ + 1);
    if (quote != '"' && quote != '\'') {
        return std::nullopt;
    }
    const std::size_t start = position_ + 2;
    // The tables of a list mostly share one shape: try the name last seen at this depth
    // and field position before reading and looking up the name.
    const std::size_t slot = depth_ * kPredictedFields + index;
    if (index < kPredictedFields && slot < predicted_keys_.size() && predicted_keys_[slot]) {
        const std::string_view predicted(predicted_keys_[slot]->chars, predicted_keys_[slot]->size);
        const std::size_t close = start + predicted.size();
        if (close < length_ && at(close) == quote &&
            SharedText::same_text(text_.substr(start, predicted.size()), predicted)) {
            position_ = close + 1;
            return predicted_keys_[slot];
        }
    }
    const std::size_t close = find_name_stop(text_, start);
    if (close >= length_ || at(close) != quote) {
        return std::nullopt;
    }
    const ArenaText name = pool_.get(text_.substr(start, close - start));
    if (index < kPredictedFields) {
        if (predicted_keys_.size() <= slot) {
            predicted_keys_.resize((kMaxDepth + 1) * kPredictedFields);
        }
        // Predicted names hold no quote of either kind, so a match can't run past the
        // end of a shorter name.
        predicted_keys_[slot] = name;
    }
    position_ = close + 1;
    return name;
}

// Table::insert's rules on the entries of the table under construction.
void Parser::add_field(Frame& frame, Key&& key, Value&& value) {
    if (frame.indexed) {
        add_indexed_field(frame, std::move(key), std::move(value));
        return;
    }
    const std::size_t count = field_keys_.size() - frame.base;
    const std::int64_t* index = key.as_int();
    std::optional<std::size_t> found;
    const std::uint64_t bit = key_bit(key);
    if (frame.ascending) {
        if (index != nullptr && (count == 0 || *index > frame.last_int)) {
            // Above every key before it: new to the table.
            if (!value.is_nil()) {
                frame.sequence = frame.sequence && *index == static_cast<std::int64_t>(count + 1);
                frame.last_int = *index;
                frame.key_bits |= bit;
                field_keys_.push_back(std::move(key));
                field_values_.push_back(std::move(value));
            }
            return;
        }
        frame.ascending = false;
        if (!frame.sequence && count > Table::kScanLimit) {
            frame.indexed = true;
            index_of_depth().build(std::span(field_keys_).subspan(frame.base));
            add_indexed_field(frame, std::move(key), std::move(value));
            return;
        }
    }
    if (frame.sequence) {
        // Keys 1..count in order: an integer key is found by its position.
        if (index != nullptr && *index >= 1 && static_cast<std::uint64_t>(*index) <= count) {
            found = frame.base + static_cast<std::size_t>(*index - 1);
        }
    } else if ((frame.key_bits & bit) != 0) {
        for (std::size_t i = frame.base; i < field_keys_.size(); ++i) {
            if (same_key(field_keys_[i], key)) {
                found = i;
                break;
            }
        }
    }
    if (found) {
        if (value.is_nil()) {
            erase_field(*found);
            frame.sequence = false;
        } else {
            field_values_[*found] = std::move(value);
        }
    } else if (!value.is_nil()) {
        frame.sequence =
            frame.sequence && index != nullptr && *index == static_cast<std::int64_t>(count + 1);
        frame.key_bits |= bit;
        field_keys_.push_back(std::move(key));
        field_values_.push_back(std::move(value));
    }
    if (!frame.sequence && field_keys_.size() - frame.base > Table::kScanLimit) {
        frame.indexed = true;
        index_of_depth().build(std::span(field_keys_).subspan(frame.base));
    }
}

// One of 64 bits for a key, the same for equal keys: a key whose bit a table under
// construction hasn't marked is new to it, found without a scan.
std::uint64_t Parser::key_bit(const Key& key) {
    std::uint64_t mixed = 0;
    switch (key.kind()) {
        case Key::Kind::Int:
            mixed = static_cast<std::uint64_t>(*key.as_int());
            break;
        case Key::Kind::Str: {
            const std::string_view text = *key.as_str();
            mixed = text.size();
            if (!text.empty()) {
                mixed ^= std::uint64_t{static_cast<unsigned char>(text.front())} << 8 ^
                         std::uint64_t{static_cast<unsigned char>(text.back())} << 16;
            }
            break;
        }
        case Key::Kind::Bool:
            mixed = *key.as_bool() ? 1 : 2;
            break;
        case Key::Kind::Float:
            mixed = key.as_float()->bits;
            break;
    }
    return std::uint64_t{1} << ((mixed * 0x9e3779b97f4a7c15ULL) >> 58);
}

void Parser::erase_field(std::size_t at) {
    field_keys_.erase(field_keys_.begin() + static_cast<std::ptrdiff_t>(at));
    field_values_.erase(field_values_.begin() + static_cast<std::ptrdiff_t>(at));
}

void Parser::add_indexed_field(Frame& frame, Key&& key, Value&& value) {
    FieldIndex& index = index_of_depth();
    const std::size_t hash = key.hash();
    const std::optional<std::size_t> found = index.find(hash, [&](std::size_t position) {
        return same_key(field_keys_[frame.base + position], key);
    });
    if (found) {
        if (value.is_nil()) {
            erase_field(frame.base + *found);
            index.build(std::span(field_keys_).subspan(frame.base));
        } else {
            field_values_[frame.base + *found] = std::move(value);
        }
    } else if (!value.is_nil()) {
        field_keys_.push_back(std::move(key));
        field_values_.push_back(std::move(value));
        index.add(hash, field_keys_.size() - 1 - frame.base);
    }
}

// The table under construction at the current depth owns this index until it is complete.
FieldIndex& Parser::index_of_depth() {
    if (field_indexes_.size() <= depth_) {
        field_indexes_.resize(depth_ + 1);
    }
    return field_indexes_[depth_];
}

// Key equality for the keys of this parse, all in its arena: two names from its pool are
// the same name only when they are the same bytes.
bool Parser::same_key(const Key& a, const Key& b) {
    if (a.kind_ != Key::Kind::Str || b.kind_ != Key::Kind::Str) {
        return a == b;
    }
    if (a.payload_.chars == b.payload_.chars) {
        return a.text_size_ == b.text_size_;
    }
    return !(a.pooled_ && b.pooled_) && a.text_size_ == b.text_size_ &&
           SharedText::same_text(std::string_view(a.payload_.chars, a.text_size_),
                                 std::string_view(b.payload_.chars, b.text_size_));
}

// The failure of `expect`.
bool Parser::expected(char wanted) {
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
            return value.to_str_key();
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

void Parser::release_passed() {
    const std::size_t keep_from = position_ - std::min(position_, pace_.margin);
    next_release_ = position_ + pace_.step;
    if (file_->from_file()) {
        // Given back, a mapped file's pages read as the file again: an error can still
        // count its lines from the start.
        discarded_ = file_->discard(discarded_, keep_from);
        return;
    }
    const std::string_view passed = text_.substr(released_, keep_from - released_);
    const std::size_t last_line_feed = passed.rfind('\n');
    if (last_line_feed != std::string_view::npos) {
        const std::string_view lines = passed.substr(0, last_line_feed + 1);
        released_lines_ += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
        if (pace_.zero_passed) {
            std::memset(file_->data() + released_, 0, lines.size());
        }
        released_ += lines.size();
        discarded_ = file_->discard(discarded_, released_);
    }
}

ParseError Parser::error_at(std::size_t position, std::string message) const {
    position = std::clamp(position, released_, length_);
    const std::string_view before = text_.substr(released_, position - released_);
    std::size_t line = 1 + released_lines_;
    for (char c : before) {
        line += c == '\n' ? 1 : 0;
    }
    const std::size_t last_line_feed = before.rfind('\n');
    const std::size_t line_start =
        last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
    const std::size_t column = 1 + utf8::count_lossy(before.substr(line_start));
    return ParseError{std::move(message), line, column};
}

std::expected<Document, ParseError> parse(std::string_view text) {
    return Parser(text).parse();
}

namespace {

// Parses the decoded text of bytes that aren't well-formed UTF-8.
std::expected<Document, ParseError> parse_decoded(FileBytes bytes) {
    const std::string_view raw(bytes.data(), bytes.size());
    const std::string text = utf8::lossy(raw);
    if (const std::optional<std::size_t> missing = bytes.missing_from()) {
        // The decoded text is longer than the bytes; the lines before the loss are not.
        const std::string_view before = raw.substr(0, *missing);
        const std::size_t line_feeds =
            static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t line_start = line_feeds == 0 ? 0 : before.rfind('\n') + 1;
        return std::unexpected(ParseError{std::string(kChangedWhileRead), line_feeds + 1,
                                          1 + utf8::count_lossy(before.substr(line_start))});
    }
    bytes = FileBytes(0);
    return parse(text);
}

}  // namespace

std::expected<Document, ParseError> parse_file(FileBytes bytes) {
    const std::string_view raw(bytes.data(), bytes.size());
    if (bytes.from_file()) {
        // No pass over the whole file first: each string is checked, and decoded when it
        // must be, as it is read. Ill-formed bytes can only stand in strings and comments
        // of a file that parses, where this reads them as the decoded text would; a
        // failure is told as in the decoded text, which the pages, given back to the
        // file, can still give.
        Parser parser(bytes, false);
        std::expected<Document, ParseError> document = parser.parse();
        if (document) {
            return document;
        }
        const bool well_formed = utf8::is_valid(raw);
        if (const std::optional<std::size_t> missing = bytes.missing_from()) {
            return std::unexpected(parser.changed_error(*missing));
        }
        if (well_formed) {
            return document;
        }
        return parse_decoded(std::move(bytes));
    }
    if (!utf8::is_valid(raw)) {
        return parse_decoded(std::move(bytes));
    }
    return Parser(bytes, true).parse();
}

std::expected<Document, ParseError> parse_file_paced(FileBytes bytes, ReleasePace pace) {
    if (bytes.from_file() || !utf8::is_valid(std::string_view(bytes.data(), bytes.size()))) {
        return parse_file(std::move(bytes));
    }
    return Parser(bytes, true, pace).parse();
}

}  // namespace savedvars
