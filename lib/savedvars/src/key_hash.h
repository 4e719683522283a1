#pragma once
// Hashes of table keys, shared by `Key::hash` and the lookups that hash a bare integer or
// text without building a `Key`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace savedvars {

inline std::size_t mix_bits(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return static_cast<std::size_t>(x);
}

inline std::size_t hash_int_key(std::int64_t i) {
    return mix_bits(static_cast<std::uint64_t>(i));
}
inline std::size_t hash_str_key(std::string_view s) {
    return std::hash<std::string_view>{}(s);
}
inline std::size_t hash_bool_key(bool b) {
    return mix_bits(b ? 0x2545f4914f6cdd1dULL : 0x9e3779b97f4a7c15ULL);
}
inline std::size_t hash_float_key(std::uint64_t bits) {
    return mix_bits(bits ^ 0x632be59bd9b4e019ULL);
}

}  // namespace savedvars
