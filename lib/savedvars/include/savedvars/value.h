#pragma once
// The value model of a parsed saved-variables file.
//
// A `Value` is nil, a boolean, a 64-bit integer, a 64-bit float, a UTF-8 string or a
// `Table` that it owns; copying a value copies its tables, while its texts, which never
// change, are shared. A `Table` keeps its entries in insertion order, never stores nil
// and never holds a key twice. Lookups by key take constant time for sequences and
// large tables (by position or through a hash index) and a short scan for small ones;
// a parsed table of many integer keys in ascending order is searched by halves instead.
// After parsing, values are only read; reading from several threads is safe.
//
// The tables of a parsed `Document` live in memory the document owns: they stay valid
// while it lives, and a copy of a value or table (never a move) is independent of it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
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

// A text in the memory of a parsed document: its bytes alone, which go with the document.
struct ArenaText {
    const char* chars;
    std::uint32_t size;
    // One of the names the parse pooled: no other pooled name has the same bytes.
    bool pooled;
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
        k.payload_.i = i;
        return k;
    }
    static Key of_str(std::string_view s) { return of_shared_str(SharedText(s)); }
    static Key of_shared_str(SharedText s) {
        Key k(Kind::Str);
        k.payload_.str = std::move(s).release_block();
        return k;
    }
    static Key of_bool(bool b) {
        Key k(Kind::Bool);
        k.payload_.b = b;
        return k;
    }
    static Key of_float_bits(double d);
    // The key a float in key position becomes: an Int key when it is finite, whole and
    // below 9e15 in magnitude (so -0.0 gives 0), otherwise a Float key. NaN gives none.
    static std::optional<Key> from_float(double d);

    Key(const Key& other) : kind_(other.kind_), payload_(other.payload_) { copy_text(other); }
    Key(Key&& other) noexcept { take(other); }
    Key& operator=(const Key& other) {
        if (this != &other) {
            destroy();
            kind_ = other.kind_;
            in_arena_ = false;
            pooled_ = false;
            payload_ = other.payload_;
            copy_text(other);
        }
        return *this;
    }
    Key& operator=(Key&& other) noexcept {
        if (this != &other) {
            destroy();
            take(other);
        }
        return *this;
    }
    ~Key() { destroy(); }

    Kind kind() const { return kind_; }
    const std::int64_t* as_int() const { return kind_ == Kind::Int ? &payload_.i : nullptr; }
    std::optional<std::string_view> as_str() const {
        if (kind_ != Kind::Str) {
            return std::nullopt;
        }
        return in_arena_ ? std::string_view(payload_.chars, text_size_)
                         : SharedText::text_of(payload_.str);
    }
    const bool* as_bool() const { return kind_ == Kind::Bool ? &payload_.b : nullptr; }
    const FloatKey* as_float() const { return kind_ == Kind::Float ? &payload_.f : nullptr; }

    // The text that stands for the key in a JSON object.
    std::string to_key_string() const;

    bool operator==(const Key& other) const {
        if (kind_ != other.kind_) {
            return false;
        }
        switch (kind_) {
            case Kind::Int:
                return payload_.i == other.payload_.i;
            case Kind::Str:
                return SharedText::same_text(*as_str(), *other.as_str());
            case Kind::Bool:
                return payload_.b == other.payload_.b;
            case Kind::Float:
                return payload_.f == other.payload_.f;
        }
        return false;
    }
    std::size_t hash() const;

  private:
    friend class Parser;
    friend class Value;
    explicit Key(Kind kind) : kind_(kind) {}
    // A key whose text lives in the memory of the document being parsed.
    static Key of_arena_str(ArenaText text) {
        Key k(Kind::Str);
        k.payload_.chars = text.chars;
        k.text_size_ = text.size;
        k.in_arena_ = true;
        k.pooled_ = text.pooled;
        return k;
    }
    // A copied key holds its text apart from the document it came from.
    void copy_text(const Key& other) {
        if (kind_ == Kind::Str) {
            payload_.str = other.in_arena_ ? SharedText::Block::on_heap(*other.as_str())
                                           : SharedText::share_block(payload_.str);
        }
    }
    void take(Key& other) noexcept {
        kind_ = other.kind_;
        in_arena_ = other.in_arena_;
        pooled_ = other.pooled_;
        text_size_ = other.text_size_;
        payload_ = other.payload_;
        other.forget();
    }
    // Leaves a moved-from key as the integer 0, owning nothing.
    void forget() noexcept {
        kind_ = Kind::Int;
        in_arena_ = false;
        pooled_ = false;
        payload_.i = 0;
    }
    void destroy() noexcept {
        if (kind_ == Kind::Str && !in_arena_) {
            SharedText::release_block(payload_.str);
        }
    }

    // Plain members only, so that copying the payload copies whichever is in use.
    union Payload {
        std::int64_t i;
        SharedText::Block* str;  // a Str kind on the heap
        const char* chars;       // a Str kind in a document's memory
        bool b;
        FloatKey f;
    };

    // Sixteen bytes: a file holds millions of keys.
    Kind kind_ = Kind::Int;
    bool in_arena_ = false;        // a Str kind whose text lives in a document's memory
    bool pooled_ = false;          // and is one of its parse's pooled names
    std::uint32_t text_size_ = 0;  // the size of a text in a document's memory
    Payload payload_{.i = 0};
};

struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.hash(); }
};

class Value {
  public:
    enum class Kind : std::uint8_t { Nil, Bool, Int, Float, Str, Table };

    Value() = default;
    Value(Nil) : Value() {}
    static Value of_bool(bool b) {
        Value v(Kind::Bool);
        v.payload_.b = b;
        return v;
    }
    static Value of_int(std::int64_t i) {
        Value v(Kind::Int);
        v.payload_.i = i;
        return v;
    }
    static Value of_float(double d) {
        Value v(Kind::Float);
        v.payload_.d = d;
        return v;
    }
    static Value of_str(std::string_view s) { return of_shared_str(SharedText(s)); }
    static Value of_shared_str(SharedText s) {
        Value v(Kind::Str);
        v.payload_.str = std::move(s).release_block();
        return v;
    }
    static Value of_table(Table t);

    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&& other) noexcept { take(other); }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            destroy();
            take(other);
        }
        return *this;
    }
    ~Value() { destroy(); }

    Kind kind() const { return kind_; }
    bool is_nil() const { return kind_ == Kind::Nil; }
    const bool* as_bool() const { return kind_ == Kind::Bool ? &payload_.b : nullptr; }
    const std::int64_t* as_int() const { return kind_ == Kind::Int ? &payload_.i : nullptr; }
    const double* as_float() const { return kind_ == Kind::Float ? &payload_.d : nullptr; }
    std::optional<std::string_view> as_str() const {
        if (kind_ != Kind::Str) {
            return std::nullopt;
        }
        return in_arena_ ? std::string_view(payload_.chars, text_size_)
                         : SharedText::text_of(payload_.str);
    }
    const Table* as_table() const { return kind_ == Kind::Table ? payload_.table : nullptr; }
    Table* as_table_mut() { return kind_ == Kind::Table ? payload_.table : nullptr; }

  private:
    friend class Parser;
    friend class Document;
    explicit Value(Kind kind) : kind_(kind) {}
    // A table that lives in an arena: destroyed here, its memory freed with the arena.
    static Value of_arena_table(Table* table) {
        Value v(Kind::Table);
        v.payload_.table = table;
        v.in_arena_ = true;
        return v;
    }
    // A value whose text lives in the memory of the document being parsed.
    static Value of_arena_str(ArenaText text) {
        Value v(Kind::Str);
        v.payload_.chars = text.chars;
        v.text_size_ = text.size;
        v.in_arena_ = true;
        return v;
    }
    // The key of the same text, for a Str value.
    Key to_str_key() const {
        if (in_arena_) {
            return Key::of_arena_str(ArenaText{payload_.chars, text_size_, false});
        }
        SharedText::retain_block(payload_.str);
        return Key::of_shared_str(SharedText(payload_.str));
    }
    // Lets go of what lives in a document's memory without destroying it, for a document
    // that frees all of that at once.
    void let_go_of_arena() noexcept {
        if (in_arena_) {
            forget();
        }
    }
    void take(Value& other) noexcept {
        kind_ = other.kind_;
        in_arena_ = other.in_arena_;
        text_size_ = other.text_size_;
        payload_ = other.payload_;
        other.forget();
    }
    // Leaves a moved-from value nil, owning nothing.
    void forget() noexcept {
        kind_ = Kind::Nil;
        in_arena_ = false;
        payload_.i = 0;
    }
    void destroy() noexcept {
        if (kind_ == Kind::Str) {
            if (!in_arena_) {
                SharedText::release_block(payload_.str);
            }
        } else if (kind_ == Kind::Table) {
            destroy_table();
        }
    }
    void destroy_table() noexcept;

    // Plain members only, so that copying the payload copies whichever is in use.
    union Payload {
        bool b;
        std::int64_t i;
        double d;
        SharedText::Block* str;  // a Str kind on the heap
        const char* chars;       // a Str kind in a document's memory
        Table* table;
    };

    // Sixteen bytes: texts are shared and tables live behind a pointer owned here.
    Kind kind_ = Kind::Nil;
    bool in_arena_ = false;        // a Str or Table kind that lives in a document's memory
    std::uint32_t text_size_ = 0;  // the size of a text in a document's memory
    Payload payload_{.i = 0};
};

class FieldIndex;

class Table {
  public:
    // An entry as the table hands it out: its key and its value, both stored in the table.
    using Entry = std::pair<const Key&, const Value&>;

    // The entries of a table in insertion order, valid while the table is unchanged.
    class Entries {
      public:
        class iterator {
          public:
            using iterator_category = std::input_iterator_tag;
            using iterator_concept = std::random_access_iterator_tag;
            using value_type = Entry;
            using reference = Entry;
            using difference_type = std::ptrdiff_t;

            iterator() = default;
            Entry operator*() const { return {*key_, *value_}; }
            Entry operator[](difference_type n) const { return *(*this + n); }
            iterator& operator++() {
                ++key_;
                ++value_;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++*this;
                return before;
            }
            iterator& operator--() {
                --key_;
                --value_;
                return *this;
            }
            iterator operator--(int) {
                iterator before = *this;
                --*this;
                return before;
            }
            iterator& operator+=(difference_type n) {
                key_ += n;
                value_ += n;
                return *this;
            }
            iterator& operator-=(difference_type n) { return *this += -n; }
            friend iterator operator+(iterator it, difference_type n) { return it += n; }
            friend iterator operator+(difference_type n, iterator it) { return it += n; }
            friend iterator operator-(iterator it, difference_type n) { return it -= n; }
            friend difference_type operator-(const iterator& a, const iterator& b) {
                return a.key_ - b.key_;
            }
            friend bool operator==(const iterator& a, const iterator& b) {
                return a.key_ == b.key_;
            }
            friend auto operator<=>(const iterator& a, const iterator& b) {
                return a.key_ <=> b.key_;
            }

          private:
            friend class Entries;
            iterator(const Key* key, const Value* value) : key_(key), value_(value) {}
            const Key* key_ = nullptr;
            const Value* value_ = nullptr;
        };

        iterator begin() const { return {keys_, values_}; }
        iterator end() const { return {keys_ + size_, values_ + size_}; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        Entry operator[](std::size_t i) const { return {keys_[i], values_[i]}; }
        Entry front() const { return (*this)[0]; }
        Entry back() const { return (*this)[size_ - 1]; }

      private:
        friend class Table;
        Entries(const Key* keys, const Value* values, std::size_t size)
            : keys_(keys), values_(values), size_(size) {}
        const Key* keys_;
        const Value* values_;
        std::size_t size_;
    };

    Table() = default;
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

    Entries iter() const { return {keys_, values_, size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The values under the Int keys 1..n (n = size()) when all are present; an empty
    // table gives an empty list.
    std::optional<std::vector<const Value*>> as_sequence() const;

  private:
    friend class Parser;
    // A table in the memory of a parsed document. Its keys, distinct, and their index
    // (if any) may be shared with other tables of the same keys; its values are its own.
    // Nothing here is freed: it all goes with the document. `ascending_ints`: a large
    // table whose keys are all Int, in ascending order, found by a binary search.
    Table(Key* keys, Value* values, std::uint32_t size, FieldIndex* index, bool ascending_ints)
        : keys_(keys),
          values_(values),
          index_(index),
          size_(size),
          capacity_(ascending_ints ? kInDocumentAscending : kInDocument) {}

    // Small tables are searched by a short scan. A larger table is either a sequence,
    // its keys exactly 1..n in that order, found by position, or has a hash index; in a
    // document, one whose keys are ascending integers has neither and is searched.
    static constexpr std::size_t kScanLimit = 16;
    static constexpr std::uint32_t kInDocument = UINT32_MAX;
    static constexpr std::uint32_t kInDocumentAscending = UINT32_MAX - 1;

    bool in_document() const { return capacity_ >= kInDocumentAscending; }
    bool ascending_ints_layout() const { return capacity_ == kInDocumentAscending; }
    std::optional<std::size_t> binary_search(std::int64_t i) const;
    static bool ascending_ints(std::span<const Key> keys);
    template <typename Match>
    std::optional<std::size_t> find(std::size_t hash, Match&& match) const;
    std::optional<std::size_t> position_of(const Key& key) const;
    std::optional<std::size_t> position_of_int(std::int64_t i) const;
    bool sequence_layout() const;
    static bool holds_one_to_n(std::span<const Key> keys);
    // Changes below this line apply to tables that own their storage on the heap.
    void own_storage();
    void reserve(std::uint32_t capacity);
    void append(Key&& key, Value&& value);
    void erase_at(std::size_t position);
    void rebuild_index();
    void release() noexcept;

    // A document's table shares these with tables of the same keys; any other owns them.
    Key* keys_ = nullptr;
    Value* values_ = nullptr;
    FieldIndex* index_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;  // of keys_ and values_, or kInDocument(Ascending)
};

}  // namespace savedvars
