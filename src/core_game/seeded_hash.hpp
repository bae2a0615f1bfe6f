#pragma once
// A hasher for enum-keyed registry maps whose seed is drawn per map, so iteration order differs between
// runs and nothing can come to rely on it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <unordered_map>

namespace tarn {

// A fresh seed per call: a per-process random base (drawn once) plus a counter, mixed.
inline std::uint64_t next_hash_seed() {
  static const std::uint64_t base = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t z = base + (counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

template <class K>
struct SeededEnumHash {
  static_assert(std::is_enum_v<K>);
  std::uint64_t seed = next_hash_seed();

  std::size_t operator()(K k) const noexcept {
    // splitmix64 finaliser over seed + value.
    std::uint64_t z = seed + static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(z ^ (z >> 31));
  }
};

template <class K, class V>
using SeededEnumMap = std::unordered_map<K, V, SeededEnumHash<K>>;

}  // namespace tarn
