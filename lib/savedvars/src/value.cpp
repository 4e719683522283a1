/*
 * Builds, names, hashes and copies the keys and values of a parsed document. `Key::from_float`
 * folds float keys that hold small whole numbers into int keys, so a key has one form whichever
 * way it was written. Key text and hashes switch on the kind. Copying a value rebuilds it from the
 * source's kind: a string either gets a heap block or has its block passed through `share_block`,
 * and a table is copied into a new heap `Table`.
 */
#include "savedvars/value.h"

#include <bit>
#include <cmath>

#include "float_text.h"
#include "key_hash.h"

namespace savedvars {

// The stored bit pattern is reinterpreted unchanged, so -0.0 and the infinities come back exactly
// as stored.
double FloatKey::value() const {
    return std::bit_cast<double>(bits);
}

// Keeps the bits as given with no folding to Int; `from_float` is the entry point that folds.
Key Key::of_float_bits(double d) {
    Key k(Kind::Float);
    k.payload_.f = FloatKey{std::bit_cast<std::uint64_t>(d)};
    return k;
}

// Examples: 1.0 gives Int 1; -0.0 passes the trunc and magnitude checks and gives Int 0; 1e16 is
// not below 9e15 and stays Float; inf fails isfinite and stays Float. NaN gives no key at all.
std::optional<Key> Key::from_float(double d) {
    if (std::isnan(d)) {
        return std::nullopt;
    }
    // Below 9e15 in magnitude every whole double converts to int64 exactly.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9e15) {
        return of_int(static_cast<std::int64_t>(d));
    }
    return of_float_bits(d);
}

std::string Key::to_key_string() const {
    switch (kind()) {
        case Kind::Int:
            return std::to_string(*as_int());
        case Kind::Str:
            return std::string(*as_str());
        case Kind::Bool:
            return *as_bool() ? "true" : "false";
        case Kind::Float:
            return float_key_text(as_float()->value());
    }
    // Reached only for a kind outside the enumerators.
    return {};
}

std::size_t Key::hash() const {
    switch (kind()) {
        case Kind::Int:
            return hash_int_key(*as_int());
        case Kind::Str:
            return hash_str_key(*as_str());
        case Kind::Bool:
            return hash_bool_key(*as_bool());
        case Kind::Float:
            // Float keys hash their raw bits; small whole values never reach here, because
            // `from_float` turned them into Int keys.
            return hash_float_key(as_float()->bits);
    }
    return 0;
}

Value Value::of_table(Table t) {
    Value v(Kind::Table);
    // Heap-allocated with new; `destroy_table` deletes it unless `in_arena_` is set.
    v.payload_.table = new Table(std::move(t));
    return v;
}

void Value::destroy_table() noexcept {
    // An arena table only has its destructor run; its storage is not released here.
    if (in_arena_) {
        payload_.table->~Table();
    } else {
        delete payload_.table;
    }
}

// Delegating to the default constructor leaves a valid Nil, which the assignment then replaces.
Value::Value(const Value& other) : Value() {
    *this = other;
}

Value& Value::operator=(const Value& other) {
    if (this == &other) {
        return *this;
    }
    switch (other.kind_) {
        case Kind::Nil:
            *this = Value();
            break;
        case Kind::Bool:
            *this = of_bool(other.payload_.b);
            break;
        case Kind::Int:
            *this = of_int(other.payload_.i);
            break;
        case Kind::Float:
            *this = of_float(other.payload_.d);
            break;
        case Kind::Str: {
            Value copy(Kind::Str);
            // An arena string is copied into a heap block. Otherwise the source's block goes
            // through `share_block`.
            copy.payload_.str = other.in_arena_ ? SharedText::Block::on_heap(*other.as_str())
                                                : SharedText::share_block(other.payload_.str);
            *this = std::move(copy);
            break;
        }
        case Kind::Table:
            *this = of_table(*other.payload_.table);
            break;
    }
    return *this;
}

}  // namespace savedvars
