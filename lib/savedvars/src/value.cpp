#include "savedvars/value.h"

#include <bit>
#include <cmath>
#include <functional>

#include "float_text.h"
#include "key_hash.h"

namespace savedvars {

double FloatKey::value() const {
    return std::bit_cast<double>(bits);
}

Key Key::of_float_bits(double d) {
    return Key(Storage(std::in_place_index<3>, FloatKey{std::bit_cast<std::uint64_t>(d)}));
}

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
            return *as_str();
        case Kind::Bool:
            return *as_bool() ? "true" : "false";
        case Kind::Float:
            return float_key_text(as_float()->value());
    }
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
            return hash_float_key(as_float()->bits);
    }
    return 0;
}

Value Value::of_table(Table t) {
    return Value(Storage(std::in_place_index<5>, std::make_unique<Table>(std::move(t))));
}

Value::Value(const Value& other) : storage_(std::in_place_index<0>) {
    *this = other;
}

Value& Value::operator=(const Value& other) {
    if (this == &other) {
        return *this;
    }
    if (const Table* t = other.as_table()) {
        storage_.emplace<5>(std::make_unique<Table>(*t));
        return *this;
    }
    switch (other.kind()) {
        case Kind::Nil:
            storage_.emplace<0>();
            break;
        case Kind::Bool:
            storage_.emplace<1>(*other.as_bool());
            break;
        case Kind::Int:
            storage_.emplace<2>(*other.as_int());
            break;
        case Kind::Float:
            storage_.emplace<3>(*other.as_float());
            break;
        case Kind::Str:
            storage_.emplace<4>(std::get<4>(other.storage_));
            break;
        case Kind::Table:
            break;
    }
    return *this;
}

Value::~Value() = default;

const Table* Value::as_table() const {
    const auto* t = std::get_if<5>(&storage_);
    return t != nullptr ? t->get() : nullptr;
}

Table* Value::as_table_mut() {
    auto* t = std::get_if<5>(&storage_);
    return t != nullptr ? t->get() : nullptr;
}

}  // namespace savedvars
