/*
 * Reads long bracket strings and quoted strings, and turns their bytes into text in the arena.
 * long_string returns a view into the input, and serves long strings and long comments alike.
 * quoted_string moves over runs of plain bytes with find_string_stop. Each stop other than the
 * closing quote or a line feed goes to escape, which appends the decoded bytes to scratch_.
 * append_input and text_of decode lossily any bytes not known to be UTF-8, and text_of stores the
 * result through pool_.
 */
#include <cstring>

#include "parser_state.h"
#include "savedvars/utf8.h"

namespace savedvars {

// The position must be on an opening that long_bracket_level accepts. The content is a view into
// the input, not a copy. A missing close fails at the opening bracket with the given message.
bool Parser::long_string(std::string_view& content, const char* unterminated) {
    const std::size_t open = position_;
    const std::size_t level = *long_bracket_level(open);
    // Skips the "[", the level's "=" signs and the second "[". For level 2, that is the four bytes
    // of "[==[".
    position_ = open + level + 2;
    // One line break right after the opening is not content: "\n", "\r", "\r\n" and "\n\r" each
    // count as one.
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
        // Counts at most level "=" signs after this "]". A "]=]" inside a level-2 string stops
        // after one sign, so the search resumes just after this "]".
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

bool Parser::quoted_string(ArenaText& out, TextRole role) {
    const std::size_t open = position_;
    const unsigned char quote = at(open);
    ++position_;
    bool escaped = false;
    unsigned char high_bits = 0;      // of the whole string
    unsigned char run_high_bits = 0;  // of the bytes since the last escape
    std::size_t run = position_;
    while (true) {
        // Moves to the next byte that needs a decision, and ORs the high bits of the bytes it
        // passed into run_high_bits.
        position_ = find_string_stop(text_, position_, static_cast<char>(quote), run_high_bits);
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
        // scratch_ is cleared only at the first escape, so a string without escapes stays a view
        // into the input.
        if (!escaped) {
            scratch_.clear();
            escaped = true;
        }
        // The bytes before the escape are appended first, on their own, so they are decoded apart
        // from the escape's bytes.
        append_input(scratch_, text_.substr(run, position_ - run), run_high_bits < 0x80);
        high_bits |= run_high_bits;
        run_high_bits = 0;
        if (!escape(open, scratch_)) {
            return false;
        }
        run = position_;
    }
    high_bits |= run_high_bits;
    std::string_view bytes = text_.substr(run, position_ - run);
    if (escaped) {
        append_input(scratch_, bytes, run_high_bits < 0x80);
        bytes = scratch_;
    }
    ++position_;
    // An escape can yield any byte, so escaped text is always checked. Otherwise a pure ASCII
    // string, or any string of a text known to be UTF-8, skips the check.
    out = escaped ? text_of(bytes, false, role)
                  : text_of(bytes, high_bits < 0x80 || text_is_utf8_, role);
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
        // A backslash before a line break stands for one "\n", and a "\r\n" or "\n\r" pair is
        // taken whole.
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
            // "\z" appends nothing and drops the run of is_space bytes after it.
            ++position_;
            while (!at_end() && is_space(at(position_))) {
                ++position_;
            }
            return true;
        case 'x': {
            ++position_;
            // Needs two hex digits before the end; "\x41" gives 4*16+1 = 65.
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
            // Reads at most three digits: "\0651" reads 065, the byte 65, and leaves "1" as a
            // plain byte.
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
    // Single-letter escapes end here, past their letter.
    ++position_;
    return true;
}

// Bytes of the input in a string with escapes: decoded on their own first, as in a
// decoded file, so that they never join the bytes of an escape into one sequence.
void Parser::append_input(std::string& out, std::string_view bytes, bool ascii) {
    // ASCII runs, and any run of a text known to be UTF-8, are appended as they are.
    if (ascii || text_is_utf8_) {
        out.append(bytes);
    } else {
        utf8::append_lossy(out, bytes);
    }
}

ArenaText Parser::text_of(std::string_view bytes, bool known_utf8, TextRole role) {
    // Bytes that aren't valid UTF-8 are decoded lossily into scratch_decoded_, so the view passed
    // on is valid UTF-8 either way.
    if (!known_utf8 && !utf8::is_valid(bytes)) {
        scratch_decoded_.clear();
        utf8::append_lossy(scratch_decoded_, bytes);
        bytes = scratch_decoded_;
    }
    // Keys come from pool_.get and values from pool_.get_recent.
    return role == TextRole::Key ? pool_.get(bytes) : pool_.get_recent(bytes);
}

}  // namespace savedvars
