// The mekframe and client records on the wire (golden bytes of the compact binary encoding) and through the type
// registry (what the registry reads and refuses).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "reflect/json.hpp"
#include "reflect/registry.hpp"
#include "serial/wire.hpp"
#include "src/core_game/plugin_type_registry.hpp"

namespace tarn {
namespace {

namespace wire = tw::serial::wire;
using Bytes = std::vector<std::uint8_t>;
using tw::serial::ErrorKind;

// Joins the parts in order, so an expected record can mix literal bytes with named runs such as
// kAllOnes or the result of text().
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Builds a string as the wire holds it: one length byte, then the characters, so "yesterday"
// becomes 0x09 and nine bytes. The cast keeps only the low eight bits of the size, so this helper
// suits short strings only.
Bytes text(std::string_view s) {
  Bytes out{std::uint8_t(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
// The largest 64-bit value as a varint: nine bytes carry seven set bits each, which makes 63, and
// the closing 0x01 carries the last one.
const Bytes kAllOnes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};

// Holds both directions to the same bytes, so an encoder and decoder that agree with each other
// but not with the format still fail. ASSERT_TRUE leaves only this helper, before the empty result
// is dereferenced; the calling test goes on with its next record.
template <class T>
void expect_wire(const T& v, const Bytes& expected) {
  EXPECT_EQ(wire::to_bytes(v), expected);
  auto back = wire::decode<T>(expected);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, v);
}

// Gives the kind of error a damaged input produces. If the bytes decode after all, the failure is
// recorded here and Custom is returned, because a successful result has no error to read; no
// caller expects Custom.
template <class T>
ErrorKind decode_error(const Bytes& b) {
  auto r = wire::decode<T>(b);
  EXPECT_FALSE(r);
  return r ? ErrorKind::Custom : r.error().kind;
}

TEST(MekframeRecordsWire, GoldenBytes) {
  // The id comes first, low seven bits first: 300 is 2 * 128 + 44, so 44 with the continuation bit
  // gives 0xAC and the rest gives 0x02. The name follows as its length, 5, and its characters.
  expect_wire(Mekframe{300, "Alpha"}, {0xAC, 0x02, 0x05, 'A', 'l', 'p', 'h', 'a'});
  expect_wire(Mekframe{300, ""}, {0xAC, 0x02, 0x00});
  // 127 is the last id that fits one byte; 128 leaves seven zero bits and a carry, hence 0x80,
  // 0x01.
  expect_wire(Mekframe{127, ""}, {0x7F, 0x00});
  expect_wire(Mekframe{128, ""}, {0x80, 0x01, 0x00});
  expect_wire(Mekframe{~std::uint64_t{0}, ""}, cat({kAllOnes, {0x00}}));
  expect_wire(NextMekframeId{128}, {0x80, 0x01});
  // The server's id is a present value with all bits set, while a default id is only the absent
  // tag, so the two stay distinct on the wire.
  expect_wire(SerializableClientId::server(), cat({{0x01}, kAllOnes}));
  expect_wire(SerializableClientId{}, {0x00});
  // The inventory record adds no byte of its own: slot count, then per slot a tag and item, quantity.
  MekframeInventory inv;
  inv.inner.slots = {ItemStack{ItemType::IronOre, 3}, std::nullopt};
  EXPECT_EQ(wire::to_bytes(inv), wire::to_bytes(inv.inner));
  // Two slots: the first is present (0x01) with item 0x00 and quantity 3, the second is empty and
  // takes only its 0x00 tag.
  expect_wire(inv, {0x02, 0x01, 0x00, 0x03, 0x00});
}

TEST(MekframeRecordsWire, ControlledByWithTimes) {
  expect_wire(ControlledBy{}, {0x00, 0x00, 0x00});
  const UtcDateTime t = UtcDateTime::from_civil(2026, 3, 15, 12, 34, 56, 789000000);
  // No controller, last controller 5, then the release time as a tagged string rather than a
  // number.
  expect_wire(ControlledBy{std::nullopt, 5, t}, cat({{0x00, 0x01, 0x05, 0x01}, text("2026-03-15T12:34:56.789Z")}));
  // With both ids absent, bytes 0 and 1 are their tags and byte 2 is the time's tag, so byte 3 is
  // the text length: 24 characters, 0x18.
  EXPECT_EQ(wire::to_bytes(ControlledBy{{}, {}, t})[3], 0x18);
  struct Case {
    std::uint32_t nanos;
    const char* written;
  };
  // The fraction is left out when zero and otherwise takes three, six or nine digits, the shortest
  // group that loses nothing. Zeros inside a group stay: 120000000 ns is written .120, not .12.
  const Case cases[] = {{0, "2026-03-15T12:34:56Z"},
                        {5000000, "2026-03-15T12:34:56.005Z"},
                        {1000, "2026-03-15T12:34:56.000001Z"},
                        {1, "2026-03-15T12:34:56.000000001Z"},
                        {120000000, "2026-03-15T12:34:56.120Z"}};
  for (const auto& c : cases)
    EXPECT_EQ(format_rfc3339(UtcDateTime::from_civil(2026, 3, 15, 12, 34, 56, c.nanos)), c.written) << c.written;
}

TEST(MekframeRecordsWire, ReleaseTimeReadsAnyOffsetAndWritesUtc) {
  // The offset is subtracted: 14:34:56 at +02:00 is 12:34:56 UTC. Only the instant is kept, so
  // writing it back gives Z and not the offset that was read.
  const auto shifted = parse_rfc3339("2026-03-15T14:34:56+02:00");
  ASSERT_TRUE(shifted);
  EXPECT_EQ(*shifted, UtcDateTime::from_civil(2026, 3, 15, 12, 34, 56));
  EXPECT_EQ(format_rfc3339(*shifted), "2026-03-15T12:34:56Z");
  // A negative offset is added, minutes included: 07:04:56.5 plus 5:30 is 12:34:56.5.
  EXPECT_EQ(parse_rfc3339("2026-03-15T07:04:56.5-05:30"), UtcDateTime::from_civil(2026, 3, 15, 12, 34, 56, 500000000));
  for (const char* bad : {"2026-03-15 12:34", "2026-02-30T00:00:00Z", "2026-03-15T12:34:56", "2026-03-15T25:00:00Z",
                          "2026-03-15T12:34:56Zjunk", "not a time"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  // Before the epoch, and through the calendar's end.
  EXPECT_EQ(format_rfc3339(UtcDateTime::from_civil(1969, 12, 31, 23, 59, 59)), "1969-12-31T23:59:59Z");
  EXPECT_EQ(parse_rfc3339("9999-12-31T23:59:59Z"), UtcDateTime::from_civil(9999, 12, 31, 23, 59, 59));
}

TEST(MekframeRecordsWire, DamagedBytesAreRefused) {
  // Each of the three option tags is damaged in turn; a tag may only be 0 or 1.
  EXPECT_EQ(decode_error<ControlledBy>({0x02, 0x00, 0x00}), ErrorKind::BadOption);
  EXPECT_EQ(decode_error<ControlledBy>({0x00, 0x02, 0x00}), ErrorKind::BadOption);
  EXPECT_EQ(decode_error<ControlledBy>({0x00, 0x00, 0x02}), ErrorKind::BadOption);
  EXPECT_EQ(decode_error<SerializableClientId>({0x02}), ErrorKind::BadOption);
  // The string itself is sound, so the refusal comes from reading it as a time. In the next case
  // 0xC3 opens a two-byte character that 0x28 cannot continue, so the text check refuses it first.
  EXPECT_EQ(decode_error<ControlledBy>(cat({{0x00, 0x00, 0x01}, text("yesterday")})), ErrorKind::InvalidValue);
  EXPECT_EQ(decode_error<ControlledBy>({0x00, 0x00, 0x01, 0x02, 0xC3, 0x28}), ErrorKind::BadUtf8);
  // 0xAC promises another varint byte that never comes; the next input promises five characters
  // and brings one.
  EXPECT_EQ(decode_error<Mekframe>({0xAC}), ErrorKind::EndOfInput);
  EXPECT_EQ(decode_error<Mekframe>({0x01, 0x05, 'a'}), ErrorKind::EndOfInput);
  EXPECT_EQ(decode_error<Mekframe>({0x01, 0x01, 0xFF}), ErrorKind::BadUtf8);
  // Eleven bytes, one more than the longest varint a 64-bit value can need.
  EXPECT_EQ(decode_error<NextMekframeId>(cat({{0xFF}, kAllOnes})), ErrorKind::BadVarint);
}

// Built on first use and kept for the rest of the run, so the reference and the entries found
// through it stay valid across tests.
const tw::reflect::TypeRegistry& registry() {
  static const auto r = test::type_registry_of(BuildingManagement{});
  return *r;
}

// Turns each outcome into a string the table can compare. A path that is not registered gets its
// own text instead of a null dereference.
std::string read(const std::string& path, const char* json_text) {
  const auto* r = registry().get_by_path(path);
  if (!r) return "unregistered " + path;
  auto v = r->serialize->from_json(nlohmann::json::parse(json_text));
  return v ? "OK" : v.error().message;
}

TEST(MekframeRecordsRegistry, ReadsAndRefuses) {
  const std::string MK = "tarnwright::core_game::mekframes::";
  struct Case {
    std::string path;
    const char* json;
    std::string expected;
  };
  // Objects are matched by field name, so order is free and the unknown "colour" is ignored; a
  // missing field is an error. An array is judged by its length against the number of fields.
  const Case cases[] = {
      {MK + "Mekframe", R"({"name":"A","id":1,"colour":[1,2]})", "OK"},
      {MK + "Mekframe", R"({"name":"A"})", "missing field `id`"},
      {MK + "Mekframe", R"({"id":1})", "missing field `name`"},
      {MK + "Mekframe", "[1]", "invalid length 1, expected struct Mekframe with 2 elements"},
      {MK + "Mekframe", "[]", "invalid length 0, expected struct Mekframe with 2 elements"},
      {MK + "Mekframe", "7", "invalid type: integer `7`, expected struct Mekframe"},
      {MK + "MekframeInventory", "[]", "invalid length 0, expected struct MekframeInventory with 1 element"},
      {MK + "NextMekframeId", "4", "OK"},
      // JSON gives a wrapper as its inner value.
      {MK + "NextMekframeId", R"({"value":4})", "invalid type: map, expected u64"},
      {MK + "movement::MekframeAnimationState", R"("Walking")", "OK"},
      {MK + "movement::MekframeAnimationState", "3", "invalid type: integer `3`, expected enum MekframeAnimationState"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.path, c.json), c.expected) << c.path << " " << c.json;
  const std::string lower = read(MK + "movement::MekframeAnimationState", R"("idle")");
  EXPECT_NE(lower.find("unknown variant `idle`"), std::string::npos) << lower;
  // A format that names variants by index.
  const auto* state = registry().get_by_path(MK + "movement::MekframeAnimationState");
  using K = tw::serial::Content::Kind;
  // Feeds the variant as a number in U8 content, a route the JSON reader refuses above. With three
  // variants, 2 is the last index accepted.
  auto by_index = [&](std::uint64_t i) -> std::string {
    auto v = state->serialize->from_content(tw::serial::Content::unsigned_int(i, K::U8));
    return v ? "OK" : v.error().message;
  };
  EXPECT_EQ(by_index(2), "OK");
  EXPECT_EQ(by_index(3), "invalid value: integer `3`, expected variant index 0 <= i < 3");
  const auto* r = registry().get_by_path(MK + "Mekframe");
  auto built = r->serialize->from_json(nlohmann::json::parse(R"({"name":"Alpha","id":300})"));
  ASSERT_TRUE(built);
  // The JSON names the fields in the opposite order to the struct, so equality shows that values
  // went to fields by name.
  EXPECT_EQ(*built->downcast<Mekframe>(), (Mekframe{300, "Alpha"}));
}

}  // namespace
}  // namespace tarn
