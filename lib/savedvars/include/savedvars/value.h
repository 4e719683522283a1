#pragma once
// The value model of a parsed saved-variables file.
//
// A `Value` is nil, a boolean, a 64-bit integer, a 64-bit float, a UTF-8 string or a
// `Table` that it owns. A `Table` keeps its entries in insertion order and never stores
// nil; lookups go through an index. After parsing, values are only read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "savedvars/shared_text.h"

namespace savedvars {

class Table;

struct Nil {
    bool operator==(const Nil&) const = default;
};

// The bit pattern of a float used as a table key.
struct FloatKey {
    std::uint64_t bits;
    double value() const;
    bool operator==(const FloatKey&) const = default;
};

// A table key: integer, string, boolean or float (by bit pattern). Keys of different
// kinds are never equal.
class Key {
  public:
    enum class Kind { Int, Str, Bool, Float };

    static Key of_int(std::int64_t i) { return Key(Storage(std::in_place_index<0>, i)); }
    static Key of_str(std::string s) {
        return Key(Storage(std::in_place_index<1>, SharedText(std::move(s))));
    }
    static Key of_shared_str(SharedText s) {
        return Key(Storage(std::in_place_index<1>, std::move(s)));
    }
    static Key of_bool(bool b) { return Key(Storage(std::in_place_index<2>, b)); }
    static Key of_float_bits(double d);
    // The key a float in key position becomes: an Int key when it is finite, whole and
    // below 9e15 in magnitude (so -0.0 gives 0), otherwise a Float key. NaN gives none.
    static std::optional<Key> from_float(double d);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    const std::int64_t* as_int() const { return std::get_if<0>(&storage_); }
    const std::string* as_str() const {
        const SharedText* s = std::get_if<1>(&storage_);
        return s != nullptr ? &s->text() : nullptr;
    }
    const bool* as_bool() const { return std::get_if<2>(&storage_); }
    const FloatKey* as_float() const { return std::get_if<3>(&storage_); }

    // The text that stands for the key in a JSON object.
    std::string to_key_string() const;

    bool operator==(const Key&) const = default;
    std::size_t hash() const;

  private:
    // Sixteen bytes: a file holds millions of keys.
    using Storage = std::variant<std::int64_t, SharedText, bool, FloatKey>;
    explicit Key(Storage s) : storage_(std::move(s)) {}
    Storage storage_;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.hash(); }
};

class Value {
  public:
    enum class Kind { Nil, Bool, Int, Float, Str, Table };

    Value() = default;
    Value(Nil) {}
    static Value of_bool(bool b) { return Value(Storage(std::in_place_index<1>, b)); }
    static Value of_int(std::int64_t i) { return Value(Storage(std::in_place_index<2>, i)); }
    static Value of_float(double d) { return Value(Storage(std::in_place_index<3>, d)); }
    static Value of_str(std::string s) {
        return Value(Storage(std::in_place_index<4>, SharedText(std::move(s))));
    }
    static Value of_shared_str(SharedText s) {
        return Value(Storage(std::in_place_index<4>, std::move(s)));
    }
    static Value of_table(Table t);

    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    ~Value();

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool is_nil() const { return kind() == Kind::Nil; }
    const bool* as_bool() const { return std::get_if<1>(&storage_); }
    const std::int64_t* as_int() const { return std::get_if<2>(&storage_); }
    const double* as_float() const { return std::get_if<3>(&storage_); }
    const std::string* as_str() const {
        const SharedText* s = std::get_if<4>(&storage_);
        return s != nullptr ? &s->text() : nullptr;
    }
    const Table* as_table() const;
    Table* as_table_mut();
    // The shared text behind `as_str`, for building a key from a string without a copy.
    const SharedText* as_shared_str() const { return std::get_if<4>(&storage_); }

  private:
    // Sixteen bytes: texts are shared and tables live behind a pointer.
    using Storage =
        std::variant<Nil, bool, std::int64_t, double, SharedText, std::unique_ptr<Table>>;
    explicit Value(Storage s) : storage_(std::move(s)) {}
    Storage storage_;
};

class Table {
  public:
    using Entry = std::pair<Key, Value>;

    Table();
    Table(const Table&);
    Table& operator=(const Table&);
    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;
    ~Table();

    // Nil removes the key (entries behind it move forward); a present key keeps its
    // position and stored key and takes the new value; an absent key is appended.
    void insert(Key key, Value value);

    const Value* get(const Key& key) const;
    const Value* get_int(std::int64_t i) const;
    const Value* get_str(std::string_view name) const;

    // Entries in insertion order.
    const std::vector<Entry>& iter() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // The values under the Int keys 1..n (n = size()) when all are present; an empty
    // table gives an empty list.
    std::optional<std::vector<const Value*>> as_sequence() const;

    // Drops spare capacity left by growth; the parser calls it when a table is complete.
    void shrink_to_fit();

  private:
    // Small tables are searched by a short scan; a hash index is built once a table
    // grows past this many entries.
    static constexpr std::size_t kScanLimit = 8;

    class Index;
    template <typename Match>
    std::optional<std::size_t> find(std::size_t hash, Match&& match) const;
    std::optional<std::size_t> position_of(const Key& key) const;
    void rebuild_index();

    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_;
};

}  // namespace savedvars
