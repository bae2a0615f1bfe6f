// Random-mutation tests of every decoder: any byte string gives a value or one of the specified errors,
// never a crash, a hang, an unbounded allocation or a stack overflow (run under the sanitizers).

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

#include "schema_fixtures.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/wire.hpp"

using namespace tw::serial;
using namespace fixture;
using Bytes8 = std::vector<std::uint8_t>;

namespace fuzz_fixture {

// Shaped like a save payload: nested lists of records, data variants, maps, queues and optional values.
struct Building {
  ItemType kind = ItemType::IronOre;
  Vec3 position;
  Phase rotation = Phase::Playing;
  std::vector<Component> components;
  friend bool operator==(const Building&, const Building&) = default;
};
TW_RECORD(Building, kind, position, rotation, components)

struct Save {
  std::vector<Building> buildings;
  std::map<std::int32_t, std::vector<Vec3>> terrain;
  Mood mood;
  std::deque<Usize> fifo;
  std::optional<std::string> active;
  std::vector<std::pair<std::string, double>> cooldowns;
  Usize next_id;
  friend bool operator==(const Save&, const Save&) = default;
};
TW_RECORD(Save, buildings, terrain, mood, fifo, active, cooldowns, next_id)

struct SaveGame {
  std::int32_t version = 1;
  std::variant<Save, Save> save;
  friend bool operator==(const SaveGame&, const SaveGame&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<SaveGame>);
struct SaveVersion {
  std::variant<Save, Save> v;
  friend bool operator==(const SaveVersion&, const SaveVersion&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<SaveVersion>) {
  using namespace tw::serial;
  return data_enum("SaveVersion", &SaveVersion::v, newtype_variant("SaveVersion0"), newtype_variant("SaveVersion1"));
}
struct SaveData {
  std::int32_t save_file_version = 1;
  SaveVersion save_version;
  friend bool operator==(const SaveData&, const SaveData&) = default;
};
TW_RECORD(SaveData, save_file_version, save_version)

SaveData sample_save() {
  Save s;
  Building b;
  b.kind = ItemType::Screws;
  b.position = {1.5f, -2, 3};
  b.rotation = Phase::Delay;
  b.components = {Component{Fabricator{}}, Component{Telemetry{}},
                  Component{Inventory{{ItemStack{ItemType::ZincOre, 9}}}}};
  s.buildings = {b, b};
  s.terrain[3] = {{1, 2, 3}, {4, 5, 6}};
  s.terrain[-70000] = {};
  s.mood = {0.5f, 1, 2, 3, 4};
  s.fifo = {1, 2, 300};
  s.active = "intro";
  s.cooldowns = {{"a", 1.0}, {"bb", 2.5}};
  s.next_id = 12;
  SaveData d;
  // Both alternatives of the variant are Save, so the index alone tells the versions apart and
  // assigning a Save would be ambiguous. Index 1 carries the name SaveVersion1.
  d.save_version.v.emplace<1>(s);
  return d;
}

}  // namespace fuzz_fixture

namespace {

// Bounded by both a count and a time budget, so the suite stays fast on slow sanitizer builds.
struct Budget {
  std::size_t max_iterations;
  std::chrono::milliseconds max_time;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Time only cuts the sequence short. With one build and seed, iteration i gets the same bytes in
  // every run, so a reported seed and iteration can be replayed.
  bool more(std::size_t i) const { return i < max_iterations && std::chrono::steady_clock::now() - start < max_time; }
};

// Applies one to four random edits to a copy of the seed, which stays intact for later iterations.
// Edits can empty the buffer, so each case must cope with size 0.
Bytes8 mutate(const Bytes8& seed, std::mt19937& rng) {
  static constexpr std::uint8_t kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                                  0xC1, 0xC2, 0xC3, 0xC4, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCF,
                                                  0xD3, 0xD4, 0xD8, 0xD9, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFF};
  Bytes8 b = seed;
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // Drawn again for each edit because the previous one may have changed the size. An empty
    // buffer gets position 0, since a modulo by its size would divide by zero.
    const std::size_t pos = b.empty() ? 0 : rng() % b.size();
    switch (rng() % 7) {
      case 0:
        if (!b.empty()) b[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!b.empty()) b[pos] = kInteresting[rng() % std::size(kInteresting)];
        break;
      case 2:
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), kInteresting[rng() % std::size(kInteresting)]);
        break;
      case 3:
        if (!b.empty()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(pos));
        break;
      case 4:
        b.resize(pos);
        break;
      case 5: {  // duplicate a slice: deeper nesting, repeated keys
        if (b.empty()) break;
        // The slice is 1 to 16 bytes and stays inside the buffer: with size 20 and pos 18 the
        // limit is min(16, 2), giving 1 or 2 bytes.
        const std::size_t len = 1 + rng() % std::min<std::size_t>(16, b.size() - pos);
        // Copied out first, because insert must not be given iterators into the vector it is
        // growing.
        Bytes8 slice(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % (b.size() + 1)), slice.begin(), slice.end());
        break;
      }
      default:
        if (!b.empty()) b[pos] = static_cast<std::uint8_t>(rng());
    }
  }
  return b;
}

// The error kinds each decoder may return for bad bytes. A decoder that starts to report another
// kind fails the fuzz tests until that kind is added to its set.
const std::set<ErrorKind> kWireErrors = {ErrorKind::EndOfInput, ErrorKind::BadVarint, ErrorKind::BadBool,
                                         ErrorKind::BadOption,  ErrorKind::BadUtf8,   ErrorKind::InvalidValue};
const std::set<ErrorKind> kSaveErrors = {ErrorKind::MarkerRead,     ErrorKind::DataRead,     ErrorKind::WrongMarker,
                                         ErrorKind::CountMismatch,  ErrorKind::InvalidUtf8,  ErrorKind::TooDeep,
                                         ErrorKind::InvalidType,    ErrorKind::InvalidValue, ErrorKind::InvalidLength,
                                         ErrorKind::UnknownVariant, ErrorKind::MissingField, ErrorKind::DuplicateField,
                                         ErrorKind::InvalidEntity};

// Decodes damaged copies of one encoded value and checks both outcomes: a success must re-encode
// stably, and a failure must carry a kind from kWireErrors. It has to return void, because a
// failing ASSERT macro leaves the function with a plain return.
template <class T>
void fuzz_wire(const T& seed_value, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const Bytes8 seed_bytes = wire::to_bytes(seed_value);
  std::size_t ok = 0, failed = 0;
  Budget budget{20000, std::chrono::milliseconds(500)};
  for (std::size_t i = 0; budget.more(i); ++i) {
    // Every sixteenth input (i = 15, 31, ...) is unrelated to the seed: 0 to 63 copies of one
    // random byte.
    const Bytes8 b = (i % 16 == 15) ? Bytes8(rng() % 64, static_cast<std::uint8_t>(rng())) : mutate(seed_bytes, rng);
    auto r = wire::decode<T>(std::span<const std::uint8_t>(b));
    if (r.ok()) {
      ++ok;
      // Whatever decodes re-encodes canonically and decodes to the same bytes again.
      const Bytes8 again = wire::to_bytes(*r);
      auto r2 = wire::decode<T>(std::span<const std::uint8_t>(again));
      ASSERT_TRUE(r2.ok()) << "seed " << seed << " iteration " << i;
      // Bytes are compared, not values, since a mutated float can be NaN, which is unequal to
      // itself. The input b is not part of the comparison, as it need not be in canonical form.
      ASSERT_EQ(wire::to_bytes(*r2), again) << "seed " << seed << " iteration " << i;
    } else {
      ++failed;
      ASSERT_TRUE(kWireErrors.count(r.error().kind)) << r.error().message;
    }
  }
  EXPECT_GT(failed, 0u);  // the mutations reached the error paths
}

// Works like fuzz_wire but starts from two encodings of the value, with records as arrays and as
// maps, so positional and named fields are both damaged.
template <class T>
void fuzz_msgpack(const T& seed_value, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const Bytes8 seeds[] = {msgpack::to_bytes(seed_value, msgpack::RecordForm::Array),
                          msgpack::to_bytes(seed_value, msgpack::RecordForm::Map)};
  std::size_t ok = 0, failed = 0;
  Budget budget{20000, std::chrono::milliseconds(500)};
  for (std::size_t i = 0; budget.more(i); ++i) {
    // Odd iterations use the map form, but the uniform inputs also fall on odd ones. Of every 16
    // inputs, 8 start from the array form, 7 from the map form and 1 from neither.
    const Bytes8 b = (i % 16 == 15) ? Bytes8(rng() % 64, static_cast<std::uint8_t>(rng())) : mutate(seeds[i % 2], rng);
    auto r = msgpack::decode<T>(std::span<const std::uint8_t>(b));
    if (r.ok()) {
      ++ok;
      const Bytes8 again = msgpack::to_bytes(*r);
      auto r2 = msgpack::decode<T>(std::span<const std::uint8_t>(again));
      ASSERT_TRUE(r2.ok()) << "seed " << seed << " iteration " << i << ": " << r2.error().message;
      ASSERT_EQ(msgpack::to_bytes(*r2), again) << "seed " << seed << " iteration " << i;
    } else {
      ++failed;
      ASSERT_TRUE(kSaveErrors.count(r.error().kind)) << r.error().message;
      ASSERT_FALSE(r.error().message.empty());
    }
  }
  EXPECT_GT(ok, 0u);
  EXPECT_GT(failed, 0u);
}

// Counts the largest single allocation made through it.
inline std::size_t g_largest_allocation = 0;
// Keeps a high-water mark in bytes, not a sum, and takes the memory from std::allocator. The mark
// is shared by all instantiations, so a test sets it to 0 before each decode it measures.
template <class T>
struct CountingAlloc {
  using value_type = T;
  CountingAlloc() = default;
  template <class U>
  CountingAlloc(const CountingAlloc<U>&) {}
  T* allocate(std::size_t n) {
    g_largest_allocation = std::max(g_largest_allocation, n * sizeof(T));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
  friend bool operator==(const CountingAlloc&, const CountingAlloc&) = default;
};

}  // namespace

TEST(SerialFuzzTest, WireDecoderIsTotal) {
  fuzz_wire(sample_everything(), 1234);
  fuzz_wire(fuzz_fixture::sample_save(), 99);
}

TEST(SerialFuzzTest, MessagePackReaderIsTotal) { fuzz_msgpack(sample_everything(), 4321); }

TEST(SerialFuzzTest, SaveReaderIsTotal) { fuzz_msgpack(fuzz_fixture::sample_save(), 777); }

TEST(SerialFuzzTest, ReservationsAreCappedAtOneMebibyte) {
  using List = std::vector<ItemStack, CountingAlloc<ItemStack>>;
  // MessagePack: array32 announcing 2^32-1 stacks, two present.
  g_largest_allocation = 0;
  // The third element's marker is missing, so the read stops there with MarkerRead. Reserving for
  // the announced count would take 2^32-1 times sizeof(ItemStack) bytes.
  const Bytes8 mp{0xDD, 0xFF, 0xFF, 0xFF, 0xFF, 0x92, 0x00, 0x01, 0x92, 0x00, 0x02};
  auto r = msgpack::decode<List>(std::span<const std::uint8_t>(mp));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::MarkerRead);
  EXPECT_GT(g_largest_allocation, 0u);
  EXPECT_LE(g_largest_allocation, 1024u * 1024u);
  // Wire: a count the input could back reserves at most 1 MiB; one it cannot back reserves nothing.
  g_largest_allocation = 0;
  // The varint 80 80 40 is 64 * 2^14 = 2^20. With 8-byte stacks an uncapped reservation would be 8
  // MiB, well above the limit checked below.
  Bytes8 w{0x80, 0x80, 0x40};  // 2^20 stacks, backed by 2^20 bytes; the first stack names item 12
  w.resize(w.size() + (1u << 20), 0x0C);
  auto r2 = wire::decode<List>(std::span<const std::uint8_t>(w));
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().kind, ErrorKind::InvalidValue);
  EXPECT_GT(g_largest_allocation, 0u);
  EXPECT_LE(g_largest_allocation, 1024u * 1024u);
  g_largest_allocation = 0;
  // The count is 64 + 4 * 128 + 61 * 16384 = 1,000,000. Ten zero bytes hold five stacks of item 0
  // and quantity 0, so the sixth finds no input.
  const Bytes8 w2{0xC0, 0x84, 0x3D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 1,000,000 stacks, 10 bytes left
  auto r3 = wire::decode<List>(std::span<const std::uint8_t>(w2));
  ASSERT_FALSE(r3.ok());
  EXPECT_EQ(r3.error().kind, ErrorKind::EndOfInput);
  EXPECT_LE(g_largest_allocation, 64u * sizeof(ItemStack));  // only growth from the few elements read
}

namespace fuzz_fixture {
// As a wrapper, a Tree is encoded as just its list, so one wire byte holding the count 1 opens one
// more level.
struct Tree {
  std::vector<Tree> kids;
};
TW_WRAPPER(Tree, kids)
}  // namespace fuzz_fixture

// Hostile nesting ends in an error long before the stack is exhausted, in every decoder and when skipped.
TEST(SerialFuzzTest, DeepNestingEndsInAnError) {
  using fuzz_fixture::Tree;
  const Bytes8 wire_deep(200000, 0x01);  // one child per level, 200000 levels
  auto w = wire::decode<Tree>(std::span<const std::uint8_t>(wire_deep));
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, ErrorKind::InvalidValue);
  // 1023 one-child levels and an empty leaf make 1024 nested trees. These must still decode, so
  // the depth limit may not drop below that.
  Bytes8 wire_ok(1023, 0x01);
  wire_ok.push_back(0x00);
  EXPECT_TRUE(wire::decode<Tree>(std::span<const std::uint8_t>(wire_ok)).ok());

  std::mt19937 rng(5);
  static constexpr std::uint8_t kOpeners[] = {0x91, 0x81, 0xDC, 0xDE};
  for (int round = 0; round < 20; ++round) {
    Bytes8 b;
    while (b.size() < 100000) {
      const std::uint8_t m = kOpeners[rng() % std::size(kOpeners)];
      b.push_back(m);
      if (m == 0xDC || m == 0xDE) b.insert(b.end(), {0x00, 0x01});
      if (m == 0x81) b.push_back(0x00);  // key, then the nested value
    }
    auto t = msgpack::decode<Tree>(std::span<const std::uint8_t>(b));
    ASSERT_FALSE(t.ok());
    if (b[0] == 0x91 || b[0] == 0xDC) {
      // A map opener where a Tree expects a list gives InvalidType, so either kind may come first,
      // depending on the random openers.
      EXPECT_TRUE(t.error().kind == ErrorKind::TooDeep || t.error().kind == ErrorKind::InvalidType)
          << t.error().message;
    }
    // Under an unknown key the value is skipped with the same budget.
    Bytes8 keyed{0x81, 0xA1, 'z'};
    keyed.insert(keyed.end(), b.begin(), b.end());
    auto s = msgpack::decode<ItemStack>(std::span<const std::uint8_t>(keyed));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, ErrorKind::TooDeep) << s.error().message;
  }
}

namespace fuzz_fixture {
struct Step {
  float delta = 0;
  std::vector<std::string> names;
  friend bool operator==(const Step&, const Step&) = default;
};
TW_RECORD(Step, delta, names)
struct Adjacent {
  std::variant<std::monostate, Step> value;
  friend bool operator==(const Adjacent&, const Adjacent&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Adjacent>) {
  using namespace tw::serial;
  // The variant name and its content sit side by side under the keys t and c, as in {t: Step, c:
  // {delta: 2, names: [x]}} in map form.
  return data_enum("Adjacent", &Adjacent::value, unit_variant("Idle"), struct_variant("Step"))
      .adjacently_tagged("t", "c");
}
struct Internal {
  std::variant<std::monostate, Step> value;
  friend bool operator==(const Internal&, const Internal&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Internal>) {
  using namespace tw::serial;
  // Here the name goes among the variant's own fields, as in {kind: Step, delta: 3, names: []}, so
  // kind must not also be a field of Step.
  return data_enum("Internal", &Internal::value, unit_variant("Idle"), struct_variant("Step"))
      .internally_tagged("kind");
}
struct Flat {
  std::uint32_t id = 0;
  Step step;
  std::vector<Adjacent> adjacent;
  std::vector<Internal> internal;
  friend bool operator==(const Flat&, const Flat&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Flat>) {
  using namespace tw::serial;
  // Flattening lifts delta and names into the outer record next to id, so Step and Flat must not
  // share a field name.
  return record<Flat>("Flat", field("id", &Flat::id), field("step", &Flat::step).flatten(),
                      field("adjacent", &Flat::adjacent), field("internal", &Flat::internal));
}
}  // namespace fuzz_fixture

TEST(SerialFuzzTest, TaggedAndFlattenedReadingIsTotal) {
  using namespace fuzz_fixture;
  Flat f;
  f.id = 5;
  f.step = {1.5f, {"a", "bc"}};
  f.adjacent = {Adjacent{}, Adjacent{Step{2, {"x"}}}};
  f.internal = {Internal{Step{3, {}}}, Internal{}};
  fuzz_msgpack(f, 2024);
}
