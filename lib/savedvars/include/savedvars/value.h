#pragma once
// The value model of a parsed saved-variables file.
//
// A `Value` is nil, a boolean, a 64-bit integer, a 64-bit float, a UTF-8 string or a
// `Table` that it owns; copying a value copies its tables, while its texts, which never
// change, are shared. A `Table` keeps its entries in insertion order, never stores nil
// and never holds a key twice. Lookups by key take constant time for sequences and
// large tables (by position or through a hash index) and a short scan for small ones.
// After parsing, values are only read; reading from several threads is safe.
//
// The tables of a parsed `Document` live in memory the document owns: they stay valid
// while it lives, and a copy of a value or table (never a move) is independent of it.

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "savedvars/shared_text.h"

namespace savedvars {

class Table;
class Parser;
class Arena;

// Memory from an arena, which frees it all at once; see `Document`.
void* arena_allocate(Arena& arena, std::size_t bytes, std::size_t align);

// Allocates from an arena when it has one and from the heap otherwise. Copies of a
// container go to the heap, so that a copy outlives the arena.
template <typename T>
class ArenaAllocator {
  public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    ArenaAllocator() = default;
    explicit ArenaAllocator(Arena* arena) : arena_(arena) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena_(other.arena()) {}

    T* allocate(std::size_t n) {
        if (arena_ == nullptr) {
            return std::allocator<T>().allocate(n);
        }
        if (n > std::size_t(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(arena_allocate(*arena_, n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (arena_ == nullptr) {
            std::allocator<T>().deallocate(p, n);
        }
    }
    ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(); }

    Arena* arena() const { return arena_; }
    template <typename U>
    bool operator==(const ArenaAllocator<U>& other) const {
        return arena_ == other.arena();
    }

  private:
    Arena* arena_ = nullptr;
};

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
    enum class Kind : std::uint8_t { Int, Str, Bool, Float };

    static Key of_int(std::int64_t i) {
        Key k(Kind::Int);
        k.int_ = i;
        return k;
    }
    static Key of_str(std::string s) { return of_shared_str(SharedText(std::move(s))); }
    static Key of_shared_str(SharedText s) {
        Key k(Kind::Str);
        new (&k.str_) SharedText(std::move(s));
        return k;
    }
    static Key of_bool(bool b) {
        Key k(Kind::Bool);
        k.bool_ = b;
        return k;
    }
    static Key of_float_bits(double d);
    // The key a float in key position becomes: an Int key when it is finite, whole and
    // below 9e15 in magnitude (so -0.0 gives 0), otherwise a Float key. NaN gives none.
    static std::optional<Key> from_float(double d);

    Key(const Key& other) : kind_(other.kind_) { copy_payload(other); }
    Key(Key&& other) noexcept : kind_(other.kind_) { take_payload(other); }
    Key& operator=(const Key& other) {
        if (this != &other) {
            destroy();
            kind_ = other.kind_;
            copy_payload(other);
        }
        return *this;
    }
    Key& operator=(Key&& other) noexcept {
        if (this != &other) {
            destroy();
            kind_ = other.kind_;
            take_payload(other);
        }
        return *this;
    }
    ~Key() { destroy(); }

    Kind kind() const { return kind_; }
    const std::int64_t* as_int() const { return kind_ == Kind::Int ? &int_ : nullptr; }
    const std::string* as_str() const { return kind_ == Kind::Str ? &str_.text() : nullptr; }
    const bool* as_bool() const { return kind_ == Kind::Bool ? &bool_ : nullptr; }
    const FloatKey* as_float() const { return kind_ == Kind::Float ? &float_ : nullptr; }

    // The text that stands for the key in a JSON object.
    std::string to_key_string() const;

    bool operator==(const Key& other) const {
        if (kind_ != other.kind_) {
            return false;
        }
        switch (kind_) {
            case Kind::Int:
                return int_ == other.int_;
            case Kind::Str:
                return str_ == other.str_;
            case Kind::Bool:
                return bool_ == other.bool_;
            case Kind::Float:
                return float_ == other.float_;
        }
        return false;
    }
    std::size_t hash() const;

  private:
    explicit Key(Kind kind) : kind_(kind), int_(0) {}
    void copy_payload(const Key& other);
    void take_payload(Key& other) noexcept {
        switch (kind_) {
            case Kind::Int:
                int_ = other.int_;
                return;
            case Kind::Bool:
                bool_ = other.bool_;
                return;
            case Kind::Float:
                float_ = other.float_;
                return;
            case Kind::Str:
                break;
        }
        new (&str_) SharedText(std::move(other.str_));
        other.str_.~SharedText();
        other.kind_ = Kind::Int;
        other.int_ = 0;
    }
    void destroy() noexcept {
        if (kind_ == Kind::Str) {
            str_.~SharedText();
        }
    }

    // Sixteen bytes: a file holds millions of keys.
    Kind kind_;
    union {
        std::int64_t int_;
        SharedText str_;
        bool bool_;
        FloatKey float_;
    };
};

struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.hash(); }
};

class Value {
  public:
    enum class Kind : std::uint8_t { Nil, Bool, Int, Float, Str, Table };

    Value() : kind_(Kind::Nil), in_arena_(false), int_(0) {}
    Value(Nil) : Value() {}
    static Value of_bool(bool b) {
        Value v(Kind::Bool);
        v.bool_ = b;
        return v;
    }
    static Value of_int(std::int64_t i) {
        Value v(Kind::Int);
        v.int_ = i;
        return v;
    }
    static Value of_float(double d) {
        Value v(Kind::Float);
        v.float_ = d;
        return v;
    }
    static Value of_str(std::string s) { return of_shared_str(SharedText(std::move(s))); }
    static Value of_shared_str(SharedText s) {
        Value v(Kind::Str);
        new (&v.str_) SharedText(std::move(s));
        return v;
    }
    static Value of_table(Table t);

    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&& other) noexcept : kind_(other.kind_), in_arena_(false), int_(0) {
        take_payload(other);
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            destroy();
            kind_ = other.kind_;
            take_payload(other);
        }
        return *this;
    }
    ~Value() { destroy(); }

    Kind kind() const { return kind_; }
    bool is_nil() const { return kind_ == Kind::Nil; }
    const bool* as_bool() const { return kind_ == Kind::Bool ? &bool_ : nullptr; }
    const std::int64_t* as_int() const { return kind_ == Kind::Int ? &int_ : nullptr; }
    const double* as_float() const { return kind_ == Kind::Float ? &float_ : nullptr; }
    const std::string* as_str() const { return kind_ == Kind::Str ? &str_.text() : nullptr; }
    const Table* as_table() const { return kind_ == Kind::Table ? table_ : nullptr; }
    Table* as_table_mut() { return kind_ == Kind::Table ? table_ : nullptr; }
    // The shared text behind `as_str`, for building a key from a string without a copy.
    const SharedText* as_shared_str() const { return kind_ == Kind::Str ? &str_ : nullptr; }

  private:
    friend class Parser;
    explicit Value(Kind kind) : kind_(kind), in_arena_(false), int_(0) {}
    // A table that lives in an arena: destroyed here, its memory freed with the arena.
    static Value of_arena_table(Table* table) {
        Value v(Kind::Table);
        v.table_ = table;
        v.in_arena_ = true;
        return v;
    }
    // Moves the payload of `other` (of kind `kind_`) here and leaves `other` nil.
    void take_payload(Value& other) noexcept {
        in_arena_ = false;
        switch (kind_) {
            case Kind::Nil:
                break;
            case Kind::Bool:
                bool_ = other.bool_;
                break;
            case Kind::Int:
                int_ = other.int_;
                break;
            case Kind::Float:
                float_ = other.float_;
                break;
            case Kind::Str:
                new (&str_) SharedText(std::move(other.str_));
                other.str_.~SharedText();
                break;
            case Kind::Table:
                table_ = other.table_;
                in_arena_ = other.in_arena_;
                break;
        }
        other.kind_ = Kind::Nil;
        other.in_arena_ = false;
        other.int_ = 0;
    }
    void destroy() noexcept {
        if (kind_ == Kind::Str) {
            str_.~SharedText();
        } else if (kind_ == Kind::Table) {
            destroy_table();
        }
    }
    void destroy_table() noexcept;

    // Sixteen bytes: texts are shared and tables live behind a pointer owned here.
    Kind kind_;
    bool in_arena_;  // a Table kind whose table lives in an arena
    union {
        bool bool_;
        std::int64_t int_;
        double float_;
        SharedText str_;
        Table* table_;
    };
};

class Table {
  public:
    using Entry = std::pair<Key, Value>;
    using Entries = std::vector<Entry, ArenaAllocator<Entry>>;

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
    std::span<const Entry> iter() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // The values under the Int keys 1..n (n = size()) when all are present; an empty
    // table gives an empty list.
    std::optional<std::vector<const Value*>> as_sequence() const;

  private:
    friend class Parser;
    // A table of entries whose keys are known to be distinct and values non-nil.
    explicit Table(Entries distinct_entries);

    // Small tables are searched by a short scan. A larger table is either a sequence,
    // its keys exactly 1..n in that order, found by position, or has a hash index.
    static constexpr std::size_t kScanLimit = 8;

    class Index;
    template <typename Match>
    std::optional<std::size_t> find(std::size_t hash, Match&& match) const;
    std::optional<std::size_t> position_of(const Key& key) const;
    std::optional<std::size_t> position_of_int(std::int64_t i) const;
    bool sequence_layout() const;
    bool holds_one_to_n() const;
    void rebuild_index();

    Entries entries_;
    std::unique_ptr<Index> index_;
};

}  // namespace savedvars
