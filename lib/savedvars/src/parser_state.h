#pragma once
// The state of one parse and its steps, shared by the parser's source files: the top
// level, trivia and tables in parser.cpp, numbers in parse_number.cpp, quoted and long
// strings in parse_string.cpp.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "arena.h"
#include "field_index.h"
#include "savedvars/file_bytes.h"
#include "savedvars/parser.h"
#include "savedvars/value.h"
#include "text_pool.h"

namespace savedvars {

inline bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool is_name_start(unsigned char c) {
    return is_letter(c) || c == '_';
}
inline bool is_name_char(unsigned char c) {
    return is_name_start(c) || is_digit(c);
}
inline bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// The position of the first byte at or after `position` that isn't a blank. Saved files
// indent every line with tabs, so runs of blanks are read sixteen bytes at a time.
inline std::size_t skip_blanks(std::string_view text, std::size_t position) {
#if defined(__SSE2__)
    const char* data = text.data();
    while (position + 16 <= text.size()) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position));
        const __m128i blank =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')),
                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                                                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))),
                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\f'))));
        const auto others = static_cast<unsigned>(~_mm_movemask_epi8(blank)) & 0xFFFFu;
        if (others != 0) {
            return position + static_cast<std::size_t>(std::countr_zero(others));
        }
        position += 16;
    }
#endif
    while (position < text.size() && is_space(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    return position;
}

// The position of the first `quote`, backslash or line feed at or after `position` in
// `text`, or its size. Strings are read sixteen bytes at a time; `high_bits` gathers the
// bytes passed, so that a string of plain ASCII is known as one.
inline std::size_t find_string_stop(std::string_view text, std::size_t position, char quote,
                                    unsigned char& high_bits) {
#if defined(__SSE2__)
    const char* data = text.data();
    while (position + 16 <= text.size()) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position));
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(quote)),
                                                        _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                                           _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
        const auto stop_mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
        const auto high_mask = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (stop_mask != 0) {
            const int passed = std::countr_zero(stop_mask);
            if ((high_mask & ((1u << passed) - 1)) != 0) {
                high_bits |= 0x80;
            }
            return position + static_cast<std::size_t>(passed);
        }
        if (high_mask != 0) {
            high_bits |= 0x80;
        }
        position += 16;
    }
#endif
    while (position < text.size()) {
        const auto c = static_cast<unsigned char>(text[position]);
        if (c == static_cast<unsigned char>(quote) || c == '\\' || c == '\n') {
            break;
        }
        high_bits |= c;
        ++position;
    }
    return position;
}

// The position of the first quote of either kind, backslash, line feed or byte above
// ASCII at or after `position` in `text`, or its size: the end of a plain quoted name.
inline std::size_t find_name_stop(std::string_view text, std::size_t position) {
#if defined(__SSE2__)
    const char* data = text.data();
    while (position + 16 <= text.size()) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\''))),
                         _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')),
                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
        // Bytes above ASCII have their high bit set.
        const auto stop_mask =
            static_cast<unsigned>(_mm_movemask_epi8(stops) | _mm_movemask_epi8(block));
        if (stop_mask != 0) {
            return position + static_cast<std::size_t>(std::countr_zero(stop_mask));
        }
        position += 16;
    }
#endif
    while (position < text.size()) {
        const auto c = static_cast<unsigned char>(text[position]);
        if (c == '"' || c == '\'' || c == '\\' || c == '\n' || c >= 0x80) {
            break;
        }
        ++position;
    }
    return position;
}

inline int hex_digit(unsigned char c) {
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

inline std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '`';
    out += text;
    out += '`';
    return out;
}

// How soon a parse gives back the bytes of a file behind it.
struct ReleasePace {
    std::size_t step = std::size_t{4} << 20;     // bytes read between two give-backs
    std::size_t margin = std::size_t{64} << 10;  // bytes kept behind the position
    // Bytes read in are zeroed up to the line given back, before their pages go: a text
    // kept from them shows. Only tests set it (savedvars-testing/parse_file_zeroing.h).
    bool zero_passed = false;
};

// `parse_file` with bytes read in and well-formed given back at `pace`; other bytes as by
// `parse_file`.
std::expected<Document, ParseError> parse_file_paced(FileBytes bytes, ReleasePace pace);

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text), length_(text.size()) {}
    // Parses the file's bytes, giving back their pages as the parse passes them. Strings
    // are decoded with replacement unless the bytes are known to be UTF-8.
    Parser(FileBytes& file, bool known_utf8, ReleasePace pace = {})
        : text_(file.data(), file.size()),
          length_(file.size()),
          text_is_utf8_(known_utf8),
          pace_(pace),
          file_(&file) {
        next_release_ = pace_.step;
    }

    std::expected<Document, ParseError> parse();
    // The error of a file that lost its bytes from `offset` on while it was read.
    ParseError changed_error(std::size_t offset) const {
        return error_at(offset, std::string(kChangedWhileRead));
    }

  private:
    std::expected<Document, ParseError> parse_text();
    unsigned char at(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }
    bool at_end() const { return position_ >= length_; }

    // Blanks inline; a possible comment goes to the full loop.
    bool skip_trivia() {
        // Mostly a single space, as around "=", or a line break and its indent.
        if (!at_end() && is_space(at(position_))) {
            ++position_;
            if (!at_end() && is_space(at(position_))) {
                position_ = skip_blanks(text_, position_);
            }
        }
        return at_end() || at(position_) != '-' || skip_trivia_and_comments();
    }
    bool skip_trivia_and_comments();
    bool skip_comment();
    std::string_view identifier();
    bool is_named_field();
    std::optional<std::size_t> long_bracket_level(std::size_t at) const;
    bool long_string(std::string_view& content, const char* unterminated);
    bool value(Value& out);
    bool number(Value& out);
    // Every shape of number; `number` reads the common ones itself and leaves the rest here.
    [[gnu::noinline]] bool number_in_full(Value& out);
    // Where a text stands: names are looked up in the pool, values among recent ones.
    enum class TextRole { Key, Value };
    bool quoted_string(ArenaText& out, TextRole role);
    bool escape(std::size_t open, std::string& bytes);
    // `ascii`: the bytes are known to be plain ASCII.
    void append_input(std::string& out, std::string_view bytes, bool ascii);
    bool table(Value& out);
    bool keyed_field_key(std::optional<Key>& key, std::size_t index);
    std::optional<ArenaText> plain_key_name(std::size_t index);
    // A table under construction: its fields are field_keys_/field_values_[base..], found by a
    // short scan or by position until there are too many for a scan without being a sequence, then
    // through the index of the table's depth.
    struct Frame {
        std::size_t base;
        bool sequence = true;  // keys exactly 1..n in order
        bool indexed = false;
        // The `key_bit`s of the keys added so far.
        std::uint64_t key_bits = 0;
        // All keys so far are integers in ascending order, the last of them `last_int`:
        // the lists of records by id, which need no index while they stay so.
        bool ascending = true;
        std::int64_t last_int = 0;
    };
    static std::uint64_t key_bit(const Key& key);
    void add_field(Frame& frame, Key&& key, Value&& value);
    void erase_field(std::size_t at);
    // Keys of a complete table in the arena, and their index if it needs one.
    struct KeyList {
        Key* keys = nullptr;
        FieldIndex* index = nullptr;
        std::size_t size = 0;
        std::uint64_t hash = 0;
        bool ascending_ints = false;  // large, and found without an index
    };
    // Moves the fields of the table begun at `frame` into a table in the arena.
    Table* complete_table(const Frame& frame);
    // The keys of a table's fields from `base` on, in the arena, shared when they can be.
    KeyList keys_of_fields(std::size_t base, bool sequence);
    Key* shared_sequence_keys(std::size_t size);
    static std::uint64_t key_record(const Key& key);
    static bool same_key_record(const Key& a, const Key& b);
    void add_indexed_field(Frame& frame, Key&& key, Value&& value);
    FieldIndex& index_of_depth();
    static bool same_key(const Key& a, const Key& b);
    bool expect(char wanted) {
        if (!at_end() && text_[position_] == wanted) {
            ++position_;
            return true;
        }
        return expected(wanted);
    }
    bool expected(char wanted);
    std::optional<Key> to_key(const Value& value);
    bool fail(std::size_t position, std::string message);
    ParseError error_at(std::size_t position, std::string message) const;

    // The text of a string's bytes, decoded with replacement unless known to be UTF-8:
    // plain ASCII, or bytes taken unchanged from a text known to be UTF-8.
    ArenaText text_of(std::string_view bytes, bool known_utf8, TextRole role);
    ArenaText text_of_input(std::string_view bytes) {
        return text_of(bytes, text_is_utf8_, TextRole::Value);
    }

    // Called where everything before the position has been read: the values being read
    // begin at or after it, and so does any error they report.
    void passed_here() {
        // The file's pages lie apart in memory, where the processor doesn't look ahead
        // across them on its own.
        __builtin_prefetch(text_.data() + std::min(position_ + kLookAhead, length_));
        if (position_ >= next_release_) {
            release_passed();
        }
    }
    void release_passed();

    std::string_view text_;
    std::size_t length_;
    std::size_t position_ = 0;
    std::size_t depth_ = 0;
    // Checked by the caller; otherwise strings are decoded with replacement.
    bool text_is_utf8_ = false;

    std::size_t error_position_ = 0;
    std::string error_message_;

    // The file whose pages go back once the parse is well past them. The bytes before
    // `released_`, a line start, may read as zeros; errors lie after it.
    static constexpr std::size_t kLookAhead = 1024;
    ReleasePace pace_;
    FileBytes* file_ = nullptr;
    std::size_t next_release_ = static_cast<std::size_t>(-1);
    std::size_t released_ = 0;
    std::size_t released_lines_ = 0;  // line feeds before `released_`
    std::size_t discarded_ = 0;       // pages before this are given back

    // Declared before everything that may hold values, which are destroyed first.
    std::unique_ptr<Arena> arena_ = std::make_unique<Arena>();
    TextPool pool_{*arena_};
    std::string scratch_;
    std::string scratch_decoded_;
    // Key names by depth and field position, as `plain_key_name` last read them.
    static constexpr std::size_t kMaxDepth = 200;
    static constexpr std::size_t kPredictedFields = 8;
    std::vector<std::optional<ArenaText>> predicted_keys_;
    // Keys and values of the tables under construction, innermost last; a table's move
    // to arrays sized exactly when it is complete.
    std::vector<Key> field_keys_;
    std::vector<Value> field_values_;
    // Keys 1..n, which every sequence of up to n entries shares.
    Key* sequence_keys_ = nullptr;
    std::size_t sequence_keys_size_ = 0;
    // Key lists of recent tables, with their indexes: the tables of a list mostly have
    // the same keys, which they share.
    static constexpr std::size_t kKeyListSlots = 1024;
    std::vector<KeyList> key_lists_ = std::vector<KeyList>(kKeyListSlots);
    // The indexes of large tables under construction, by depth.
    std::vector<FieldIndex> field_indexes_;
};

}  // namespace savedvars
