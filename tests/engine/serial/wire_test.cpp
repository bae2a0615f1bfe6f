/*
 * Checks the binary wire format in both directions, mostly against byte sequences spelled out by
 * hand, so that a change of format fails even if writer and reader still agree with each other.
 * Values go through wire::to_bytes, and bytes come back through the dec helper, which hands a
 * vector to wire::decode. Refused input is judged by its ErrorKind: running out of bytes is kept
 * apart from bytes that are present but wrong. The shared record types come from the fixture
 * header, while Stamp, a value carried as text, is defined here.
 */
#include "serial/wire.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>
#include <utility>

#include "schema_fixtures.hpp"

using namespace tw::serial;
using fixture::Inventory;
using fixture::ItemStack;
using fixture::ItemType;
using Bytes8 = std::vector<std::uint8_t>;

namespace {

// T can't be deduced from the bytes, so callers name it. The number of bytes used is not reported
// here; RoundTripsEveryShape calls decode directly for that.
template <class T>
Result<T> dec(const Bytes8& b) {
  return wire::decode<T>(std::span<const std::uint8_t>(b));
}

}  // namespace

TEST(WireTest, GoldenInventoryAndItemStack) {
  const Inventory inv{{ItemStack{ItemType::IronOre, 5}, std::nullopt, ItemStack{ItemType::Screws, 200}}};
  // 03 is the number of slots. 01 00 05 is a present slot with item 0 and count 5, 00 an empty
  // slot, and 01 0A C8 01 a present slot with item 10 and count 200, since 0x48 + (1 << 7) = 200.
  const Bytes8 golden{0x03, 0x01, 0x00, 0x05, 0x00, 0x01, 0x0A, 0xC8, 0x01};
  EXPECT_EQ(wire::to_bytes(inv), golden);
  auto back = dec<Inventory>(golden);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, inv);
  EXPECT_EQ(wire::to_bytes(ItemStack{ItemType::Screws, 200}), (Bytes8{0x0A, 0xC8, 0x01}));
}

TEST(WireTest, VarintLimits) {
  struct Case {
    Bytes8 bytes;
    bool ok;
    std::uint32_t value;
    ErrorKind kind;
  };
  // Each byte carries seven bits, lowest first, and the top bit says that more follow. The fifth
  // byte holds bits 28 to 31, so 0x0F is its maximum and 0x10 would be bit 32. Five bytes that all
  // ask for more are a bad number, whereas two such bytes and then nothing are a cut-off input.
  const Case u32_cases[] = {
      {{0x00}, true, 0, {}},
      {{0x7F}, true, 127, {}},
      {{0x80, 0x01}, true, 128, {}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 4294967295u, {}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, false, 0, ErrorKind::BadVarint},
      {{0x80, 0x80, 0x80, 0x80, 0x80}, false, 0, ErrorKind::BadVarint},
      {{0x80, 0x80}, false, 0, ErrorKind::EndOfInput},
      {{}, false, 0, ErrorKind::EndOfInput},
  };
  for (const auto& c : u32_cases) {
    auto r = dec<std::uint32_t>(c.bytes);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok)
      EXPECT_EQ(*r, c.value);
    else
      EXPECT_EQ(r.error().kind, c.kind);
  }
  // 64-bit: ten bytes, the tenth at most 0x01.
  Bytes8 max64(9, 0xFF);
  // Nine bytes carry 63 bits, which leaves one bit for the tenth.
  max64.push_back(0x01);
  EXPECT_EQ(*dec<std::uint64_t>(max64), 18446744073709551615ull);
  EXPECT_EQ(wire::to_bytes(18446744073709551615ull), max64);
  max64.back() = 0x02;
  EXPECT_EQ(dec<std::uint64_t>(max64).error().kind, ErrorKind::BadVarint);
  Bytes8 cont64(10, 0x80);
  EXPECT_EQ(dec<std::uint64_t>(cont64).error().kind, ErrorKind::BadVarint);
}

TEST(WireTest, ZigzagSigned) {
  struct Case {
    std::int32_t v;
    Bytes8 bytes;
  };
  // Zigzag maps v to 2v, or to -2v - 1 when v is negative, so small negative numbers stay short:
  // -2 becomes 3. The lowest value is written as a subtraction because 2147483648 alone doesn't
  // fit an int.
  const Case cases[] = {{0, {0x00}},
                        {-1, {0x01}},
                        {1, {0x02}},
                        {-2, {0x03}},
                        {2147483647, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
                        {-2147483647 - 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}};
  for (const auto& c : cases) {
    EXPECT_EQ(wire::to_bytes(c.v), c.bytes) << c.v;
    EXPECT_EQ(*dec<std::int32_t>(c.bytes), c.v);
  }
  EXPECT_EQ(wire::to_bytes(std::int64_t{-9223372036854775807ll - 1}).size(), 10u);
}

TEST(WireTest, CheckedTagsTextAndSchemaValues) {
  struct Case {
    const char* name;
    Bytes8 bytes;
    ErrorKind kind;
    Result<int> (*run)(const Bytes8&);
  };
  auto as = [](auto tag) {
    using T = typename decltype(tag)::type;
    // The plus turns the lambda, which captures nothing, into a plain function pointer. Decoders
    // for different types then fit in one array, with the decoded value dropped and just success
    // or error kept.
    return +[](const Bytes8& b) -> Result<int> {
      auto r = wire::decode<T>(std::span<const std::uint8_t>(b));
      if (!r.ok()) return r.error();
      return 0;
    };
  };
  // C3 opens a two-byte UTF-8 sequence, and 28 can't continue it. The entity bytes decode to 0x10
  // << 28 = 2^32, a number whose low 32 bits are zero.
  const Case cases[] = {
      {"bool 02", {0x02}, ErrorKind::BadBool, as(Tag<bool>{})},
      {"option 02", {0x02}, ErrorKind::BadOption, as(Tag<std::optional<std::uint32_t>>{})},
      {"bad utf-8", {0x02, 0xC3, 0x28}, ErrorKind::BadUtf8, as(Tag<std::string>{})},
      {"text cut short", {0x05, 'a', 'b'}, ErrorKind::EndOfInput, as(Tag<std::string>{})},
      {"item index 12", {0x0C, 0x01}, ErrorKind::InvalidValue, as(Tag<ItemStack>{})},
      {"entity low half 0", {0x80, 0x80, 0x80, 0x80, 0x10}, ErrorKind::InvalidValue, as(Tag<fixture::Entity>{})},
      {"component index 4", {0x04}, ErrorKind::InvalidValue, as(Tag<fixture::Component>{})},
      {"float cut short", {0x00, 0x00, 0x80}, ErrorKind::EndOfInput, as(Tag<float>{})},
  };
  for (const auto& c : cases) {
    auto r = c.run(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
  }
  // The entity identifier with generation 1 and index 5 is accepted.
  auto e = dec<fixture::Entity>(wire::to_bytes(fixture::Entity{0x00000001FFFFFFFAull}));
  ASSERT_TRUE(e.ok());
  // The low half, 0xFFFFFFFA, is the bitwise complement of 5.
  EXPECT_EQ(e->bits, 0x00000001FFFFFFFAull);
}

TEST(WireTest, HugeAnnouncedCountsFailAtTheEndOfInput) {
  // 2^40 elements announced, two present.
  Bytes8 b{0x80, 0x80, 0x80, 0x80, 0x80, 0x20};  // 2^40 as LEB128
  // Two complete item stacks of two bytes each, so decoding stops at the third element.
  b.insert(b.end(), {0x0A, 0x05, 0x01, 0x07});
  auto r = dec<std::vector<ItemStack>>(b);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::EndOfInput);
  // A count the remaining bytes could back: reservation is still capped.
  Bytes8 c{0xC0, 0x84, 0x3D};  // 1,000,000
  c.insert(c.end(), 10, 0x00);
  auto r2 = dec<std::vector<std::uint8_t>>(c);
  ASSERT_FALSE(r2.ok());
  // 0xC0 0x84 0x3D is 64 + 512 + 999424. Ten one-byte elements can be read before the input ends.
  EXPECT_EQ(r2.error().kind, ErrorKind::EndOfInput);
  auto r3 = dec<std::map<std::uint32_t, std::string>>(b);
  ASSERT_FALSE(r3.ok());
}

// Elements of no bytes cannot run out of input: their count is bounded instead.
TEST(WireTest, CountsOfEmptyElementsAreBounded) {
  // Fabricator takes no bytes on the wire, as the case with the lone count 3 shows. Without a
  // bound, this count would keep the decoder looping with no input left to stop it.
  const Bytes8 max64{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};  // 2^64-1
  auto list = dec<std::vector<fixture::Fabricator>>(max64);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().kind, ErrorKind::InvalidValue);
  auto pairs = dec<std::vector<std::pair<fixture::Fabricator, std::array<fixture::Fabricator, 2>>>>(max64);
  ASSERT_FALSE(pairs.ok());
  EXPECT_EQ(pairs.error().kind, ErrorKind::InvalidValue);
  auto set = dec<std::set<std::tuple<>>>(max64);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().kind, ErrorKind::InvalidValue);
  auto three = dec<std::vector<fixture::Fabricator>>(Bytes8{0x03});
  ASSERT_TRUE(three.ok()) << three.error().message;
  EXPECT_EQ(three->size(), 3u);
}

TEST(WireTest, RoundTripsEveryShape) {
  const auto e = fixture::sample_everything();
  const auto bytes = wire::to_bytes(e);
  std::size_t used = 0;
  auto back = wire::decode<fixture::Everything>(std::span<const std::uint8_t>(bytes), &used);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, e);
  // All bytes must be consumed; a shorter count would mean that the writer emits something the
  // reader ignores.
  EXPECT_EQ(used, bytes.size());
  // Every strict prefix fails with end-of-input: no field is optional on the wire.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto r = wire::decode<fixture::Everything>(std::span<const std::uint8_t>(bytes.data(), n));
    ASSERT_FALSE(r.ok()) << n;
    // Any other kind would mean that a cut was taken for a complete or malformed value.
    EXPECT_EQ(r.error().kind, ErrorKind::EndOfInput) << n;
  }
}

namespace wire_fixture {
struct Stamp {
  std::int64_t secs = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
inline bool stamp_to_text(const Stamp& s, std::string& out) {
  // A refusal here surfaces as ErrorKind::TextWriting from encode.
  if (s.secs < 0) return false;
  out = std::to_string(s.secs);
  return true;
}
inline bool stamp_from_text(std::string_view t, Stamp& s) {
  // Eighteen digits always fit a signed 64-bit integer, so std::stoll below can't throw for a
  // value out of range. The digit check rules out signs and spaces, which it would otherwise
  // accept.
  if (t.empty() || t.size() > 18) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  s.secs = std::stoll(std::string(t));
  return true;
}
constexpr auto tw_describe(tw::serial::Tag<Stamp>) {
  return tw::serial::text_value<Stamp>("a time stamp", &stamp_to_text, &stamp_from_text);
}
}  // namespace wire_fixture

TEST(WireTest, TextValues) {
  using wire_fixture::Stamp;
  EXPECT_EQ(wire::to_bytes(Stamp{42}), (Bytes8{0x02, '4', '2'}));
  EXPECT_EQ(dec<Stamp>({0x02, '4', '2'})->secs, 42);
  // The text itself is well formed, so the refusal comes from stamp_from_text and is reported as
  // an invalid value.
  EXPECT_EQ(dec<Stamp>({0x02, '4', 'x'}).error().kind, ErrorKind::InvalidValue);
  std::vector<std::uint8_t> out;
  auto st = wire::encode(Stamp{-1}, out);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, ErrorKind::TextWriting);
}

TEST(WireTest, OptionalItemKind) {
  using Opt = std::optional<ItemType>;
  EXPECT_EQ(wire::to_bytes(Opt{ItemType::Screws}), (Bytes8{0x01, 0x0A}));
  EXPECT_EQ(wire::to_bytes(Opt{}), (Bytes8{0x00}));
  EXPECT_EQ(*dec<Opt>({0x01, 0x0A}), ItemType::Screws);
  EXPECT_EQ(*dec<Opt>({0x00}), std::nullopt);
  EXPECT_EQ(dec<Opt>({0x02}).error().kind, ErrorKind::BadOption);
  // The presence byte is fine and the item index is not, which gives a different kind from the bad
  // presence byte one line up.
  EXPECT_EQ(dec<Opt>({0x01, 0x0C}).error().kind, ErrorKind::InvalidValue);
  EXPECT_EQ(dec<Opt>({}).error().kind, ErrorKind::EndOfInput);
}
