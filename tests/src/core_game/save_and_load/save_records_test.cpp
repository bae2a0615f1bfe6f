// The bytes every save record writer produces, in the MessagePack body (records as arrays, and as maps) and
// in the RON twin.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/save_and_load/schema/save_codec.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace mp = tw::serial::msgpack;

// Adds the header only up to 31 bytes, the limit of the one-byte form; a longer string comes back
// without one. The cases pass short names, and the 32-byte header is written out by hand.
Bytes str(std::string_view s) {
  Bytes b;
  if (s.size() <= 31) b.push_back(static_cast<std::uint8_t>(0xa0 | s.size()));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Record fields go out as values only, in declaration order and without names, so reordering a
// record's fields changes the format.
template <class T>
Bytes arrays(const T& v) {
  return mp::to_bytes(v, mp::RecordForm::Array);
}
// Record fields go out under their names as keys, which is why the expected bytes contain "item"
// or "security".
template <class T>
Bytes maps(const T& v) {
  return mp::to_bytes(v, mp::RecordForm::Map);
}
// Takes the four bytes as they stand in the output, highest first, so the expected side does not
// depend on any float conversion: 0.5 is 3f 00 00 00 and 0.25 is 3e 80 00 00.
Bytes f32(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {0xca, a, b, c, d}; }
// Cuts at the shorter of `n` and the size, so output that is too short gives a failed comparison
// instead of a read past its end.
Bytes prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size())));
}

// Both sides are finished bytes, computed while the table is built; the loop at the end only
// compares them.
struct Golden {
  const char* what;
  Bytes actual;
  Bytes expected;
};

TEST(SaveRecordWriters, MessagePackBytes) {
  const SegmentItemSave ore{ItemType::IronOre, 0.5f, 1.0f};
  Mood mood;
  // The five values all differ, so two fields written in the wrong order would show in
  // `mood_floats`.
  mood.security = 0.5f;
  mood.confidence = 0.25f;
  mood.organized = 0.0f;
  mood.nature = 1.0f;
  mood.efficient = 0.75f;
  const Bytes mood_floats =
      cat({f32(0x3f, 0, 0, 0), f32(0x3e, 0x80, 0, 0), f32(0, 0, 0, 0), f32(0x3f, 0x80, 0, 0), f32(0x3f, 0x40, 0, 0)});
  const Bytes music_none = arrays(MusicState{0.0f, 1.0f, true, std::nullopt});
  // Differs from `music_none` only in the last field, so the end of the output shows how the
  // optional is written: nil, or the name as one header byte and five letters, six bytes in all.
  const Bytes music_delay = arrays(MusicState{0.0f, 1.0f, true, MusicPhase::Delay});
  // Four fields: the header is byte 0, the two floats take five bytes each from 1 and 6, nil is
  // byte 11 and the double starts at 12. The case below picks out just these markers.
  const Bytes telemetry = arrays(ProductionTelemetry{});
  // Numbers and lengths take the shortest form. 200 is written as unsigned cc c8 though its type
  // is signed, -32 still fits one byte (e0) and -33 needs two (d0 df); strings get a length byte
  // from 32 bytes on, sequences a longer header from 16 elements on. An empty marker record is
  // 0x90 even in map form. glm::quat takes w first, so {1, 0, 0, 2} has w = 1 and z = 2 and comes
  // out as 0, 0, 2, 1.
  const std::vector<Golden> cases = {
      {"item on a belt, arrays", arrays(ore),
       cat({{0x93}, str("iron_ore"), f32(0x3f, 0, 0, 0), f32(0x3f, 0x80, 0, 0)})},
      {"item on a belt, maps, opening", prefix(maps(ore), 6), cat({{0x83}, str("item")})},
      {"marker variant, arrays", arrays(BuildingComponentData{Fabricator{}}), cat({{0x81}, str("Fabricator"), {0x90}})},
      {"marker variant, maps", maps(BuildingComponentData{Fabricator{}}), cat({{0x81}, str("Fabricator"), {0x90}})},
      {"no recipe", arrays(MachineProduction{}), {0x91, 0xc0}},
      {"connection point", arrays(BeltConnectionPoint{{1, -2, 3}, BeltDirection::Left}),
       cat({{0x92, 0x93, 0x01, 0xfe, 0x03}, str("Left")})},
      {"offset, maps", maps(PositionOffset{0, 0, 0}),
       cat({{0x83}, str("x"), {0x00}, str("y"), {0x00}, str("z"), {0x00}})},
      {"signed 200", arrays(std::int32_t{200}), {0xcc, 0xc8}},
      {"signed -33", arrays(std::int32_t{-33}), {0xd0, 0xdf}},
      {"signed -32", arrays(std::int32_t{-32}), {0xe0}},
      {"unsigned 65536", arrays(std::uint64_t{65536}), {0xce, 0x00, 0x01, 0x00, 0x00}},
      {"32-byte string header", prefix(arrays(std::string(32, 'a')), 2), {0xd9, 0x20}},
      {"16-element sequence header", prefix(arrays(std::vector<std::uint64_t>(16)), 3), {0xdc, 0x00, 0x10}},
      {"telemetry: f32, f32, nil, f64",
       {telemetry[1], telemetry[6], telemetry[11], telemetry[12]},
       {0xca, 0xca, 0xc0, 0xcb}},
      {"empty inventory slot", arrays(Inventory{{std::nullopt}}), {0x91, 0x91, 0xc0}},
      {"mood, arrays", arrays(mood), cat({{0x95}, mood_floats})},
      {"mood, maps, opening", prefix(maps(mood), 10), cat({{0x85}, str("security")})},
      {"music without phase ends in nil", {music_none.back()}, {0xc0}},
      {"music in its delay ends in the name", Bytes(music_delay.end() - 6, music_delay.end()), str("Delay")},
      {"grid cell", arrays(glm::ivec3{0, -1, 300}), {0x93, 0x00, 0xff, 0xcd, 0x01, 0x2c}},
      {"three-float vector", arrays(glm::vec3{1, 2, 3}),
       cat({{0x93}, f32(0x3f, 0x80, 0, 0), f32(0x40, 0, 0, 0), f32(0x40, 0x40, 0, 0)})},
      {"rotation x, y, z, w", arrays(glm::quat{1.0f, 0.0f, 0.0f, 2.0f}),
       cat({{0x94}, f32(0, 0, 0, 0), f32(0, 0, 0, 0), f32(0x40, 0, 0, 0), f32(0x3f, 0x80, 0, 0)})},
      {"no active trigger", arrays(std::optional<std::string>{}), {0xc0}},
      {"trigger set", arrays(TriggerSet::Tier1), str("Tier1")},
      {"tutorial state by name", arrays(TutorialState::FirstOre), str("FirstOre")},
      {"lifter stage by name", prefix(arrays(LifterLevel1{}), 6), cat({{0x94}, str("Idle")})},
      {"cooldown pair", arrays(std::pair<std::string, double>{"a", 2.0}),
       cat({{0x92}, str("a"), {0xcb, 0x40, 0, 0, 0, 0, 0, 0, 0}})},
      {"segment: cells then items",
       arrays(SegmentSaveData{{{1, 2, 3}}, {}}),
       {0x92, 0x91, 0x93, 0x01, 0x02, 0x03, 0x90}},
      {"camera record", prefix(arrays(GlobalCameraSaveData{}), 2), {0x94, 0x93}},
      {"terrain map keyed by tile", arrays(TerrainDiff{{{-1, 2}, {glm::vec3{0.0f}}}}),
       cat({{0x81, 0x92, 0xff, 0x02, 0x91, 0x93}, f32(0, 0, 0, 0), f32(0, 0, 0, 0), f32(0, 0, 0, 0)})},
  };
  for (const Golden& g : cases) EXPECT_EQ(g.actual, g.expected) << g.what;
}

TEST(SaveRecordWriters, BodyOpensWithVersionAndPayloadHeader) {
  const Bytes body = encode_save_body(current_save(SavePayload{}));
  // An array of two: the file version 1, then a one-entry map whose key is the twelve-letter name
  // (0xa0 + 12 = 0xac). The payload has 17 fields (0x11), more than the 15 a one-byte array header
  // can count, hence dc 00 11.
  const Bytes opening = cat({{0x92, 0x01, 0x81, 0xac},
                             Bytes{'S', 'a', 'v', 'e', 'V', 'e', 'r', 's', 'i', 'o', 'n', '1'},
                             {0xdc, 0x00, 0x11}});
  // The decode tests patch this opening at fixed offsets, so a change here breaks them too.
  EXPECT_EQ(prefix(body, opening.size()), opening);
  // An empty world still writes every field: three empty lists and the empty terrain map come first.
  EXPECT_EQ(
      Bytes(body.begin() + static_cast<long>(opening.size()), body.begin() + static_cast<long>(opening.size()) + 4),
      (Bytes{0x90, 0x90, 0x90, 0x80}));
}

TEST(SaveRecordWriters, RonTwinLayout) {
  SavePayload p;
  // One building without components and one with two, so that the empty and the filled list
  // layouts both appear in one text.
  p.buildings.push_back({BuildingType::Furnace, {1.0f, 2.0f, 3.0f}, BuildingRotation::Degrees90, {}});
  p.buildings.push_back({BuildingType::Fabricator,
                         {},
                         BuildingRotation::Degrees0,
                         {BuildingComponentData{MachineProduction{}}, BuildingComponentData{Fabricator{}}}});
  // `p` is moved from here and must not be read afterwards.
  const auto text = encode_save_twin(current_save(std::move(p)));
  // ASSERT, since the next line dereferences the result and needs it to hold a text.
  ASSERT_TRUE(text) << text.error().message;
  const std::string& t = *text;
  EXPECT_TRUE(t.starts_with("(\n    save_file_version: 1,\n    save_version: SaveVersion1((\n")) << t.substr(0, 200);
  EXPECT_NE(t.find("            components: [],\n"), std::string::npos) << "an empty list is a pair of brackets";
  // Whole floats keep their decimal point, 1.0 and not 1.
  EXPECT_NE(t.find("position: (1.0, 2.0, 3.0),"), std::string::npos) << "vectors are one-line tuples";
  EXPECT_NE(t.find("rotation: Degrees90,"), std::string::npos) << "unit variants are bare names";
  EXPECT_NE(t.find("MachineProduction((\n"), std::string::npos);
  // An unset optional is the word None here, where the MessagePack body has nil.
  EXPECT_NE(t.find("selected_recipe_id: None,\n"), std::string::npos);
  // The outer pair of parentheses belongs to the variant, the inner pair is the empty record it
  // carries.
  EXPECT_NE(t.find("Fabricator(()),\n"), std::string::npos) << "a marker variant keeps its parentheses";
  EXPECT_NE(t.find("tier1_trigger_active: None,"), std::string::npos);
  EXPECT_EQ(t.find('\t'), std::string::npos);
  EXPECT_FALSE(t.ends_with("\n")) << "the closing parenthesis ends the text";
}

}  // namespace
}  // namespace tarn
