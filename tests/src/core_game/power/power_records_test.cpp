// The power records in every encoding they take part in: the replication wire, the save file's MessagePack,
// RON and the format-neutral content of the type registry; byte-exact forms and the decoders' refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core_game/building_management/building_component_data.hpp"
#include "core_game/power/power_plugin.hpp"
#include "core_game/power/power_records.hpp"
#include "replication/replication.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"
#include "serial/schema_content.hpp"
#include "serial/wire.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using tw::serial::Content;
using tw::serial::ErrorKind;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// Index 5, generation 0 (low 32 bits the complement of 5) and index 0, generation 1.
const Entity kE5 = *Entity::try_from_bits(0x00000000FFFFFFFAull);
const Entity kE0g1 = *Entity::try_from_bits(0x00000001FFFFFFFFull);

template <class T>
Bytes wire_bytes(const T& v) {
  Bytes out;
  EXPECT_TRUE(tw::serial::wire::encode(v, out).ok());
  return out;
}
// Returns only the kind, so that instances for different types share one signature and fit one
// table. Input that decodes by mistake yields Custom, a kind none of the cases expects.
template <class T>
ErrorKind wire_error(const Bytes& in) {
  auto r = tw::serial::wire::decode<T>(in);
  EXPECT_FALSE(r) << "decoded unexpectedly";
  return r ? ErrorKind::Custom : r.error().kind;
}

// Fields go out in order with no names or lengths: floats as four little-endian bytes, bools as
// one. 10.0f is 0x41200000 and so 00 00 20 41.
TEST(PowerRecordsWire, ComponentsAreByteExact) {
  EXPECT_EQ(wire_bytes(PowerConsumer{10.0f, false, false}), (Bytes{0x00, 0x00, 0x20, 0x41, 0x00, 0x00}));
  EXPECT_EQ(wire_bytes(PowerProducer{100.0f, 100.0f, true}),
            (Bytes{0x00, 0x00, 0xc8, 0x42, 0x00, 0x00, 0xc8, 0x42, 0x01}));
  EXPECT_EQ(wire_bytes(PowerGridNode{std::nullopt, 15.0f, 6.0f}),
            (Bytes{0x00, 0x00, 0x00, 0x70, 0x41, 0x00, 0x00, 0xc0, 0x40}));
  // The tag 01 announces a grid id, then its 64 bits follow as a varint, seven bits a byte from
  // the low end. 0xFFFFFFFA gives fa ff ff ff for the first 28 bits and 0f for the last four.
  const Bytes with_grid{0x01, 0xfa, 0xff, 0xff, 0xff, 0x0f, 0x00, 0x00, 0x70, 0x41, 0x00, 0x00, 0xc0, 0x40};
  EXPECT_EQ(wire_bytes(PowerGridNode{kE5, 15.0f, 6.0f}), with_grid);
  auto back = tw::serial::wire::decode<PowerGridNode>(with_grid);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (PowerGridNode{kE5, 15.0f, 6.0f}));

  PowerGrid g;
  g.nodes = {kE5};
  g.total_capacity_mw = 100.0f;
  g.total_output_mw = 100.0f;
  g.total_demand_mw = 10.0f;
  g.volume_mesh = tw::render::Id<tw::render::Mesh>{7};
  // Capacity, output and demand come first, then tripped as 00, the node count 01 and the one
  // node. The order differs from that of the assignments above, and the mesh id set there takes no
  // bytes.
  const Bytes grid_bytes{0x00, 0x00, 0xc8, 0x42, 0x00, 0x00, 0xc8, 0x42, 0x00, 0x00,
                         0x20, 0x41, 0x00, 0x01, 0xfa, 0xff, 0xff, 0xff, 0x0f};
  EXPECT_EQ(wire_bytes(g), grid_bytes);
  auto grid_back = tw::serial::wire::decode<PowerGrid>(grid_bytes);
  ASSERT_TRUE(grid_back);
  EXPECT_EQ(grid_back->nodes, g.nodes);
  EXPECT_FALSE(grid_back->volume_mesh.has_value()) << "the mesh cache is local";

  EXPECT_EQ(wire_bytes(PowerGridDirty{true}), (Bytes{0x01}));
}

TEST(PowerRecordsWire, DecodersRefuseDamagedInput) {
  struct Case {
    const char* what;
    ErrorKind (*decode)(const Bytes&);
    Bytes in;
    ErrorKind kind;
  };
  // Each input breaks one rule and keeps the rest well formed, so the kind shows which check
  // refused it. In the zero-low-bits case the varint 80 80 80 80 10 is 2^32, generation 1 over an
  // empty low half, which is refused as an entity. The node count has ten continuation bytes
  // before its last, while 64 bits fit in ten bytes altogether.
  const Case cases[] = {
      {"grid id tag 02", wire_error<PowerGridNode>, {0x02, 0, 0, 0x70, 0x41, 0, 0, 0xc0, 0x40}, ErrorKind::BadOption},
      {"grid id 0",
       wire_error<PowerGridNode>,
       {0x01, 0x00, 0, 0, 0x70, 0x41, 0, 0, 0xc0, 0x40},
       ErrorKind::InvalidValue},
      {"grid id with zero low bits",
       wire_error<PowerGridNode>,
       {0x01, 0x80, 0x80, 0x80, 0x80, 0x10, 0, 0, 0x70, 0x41, 0, 0, 0xc0, 0x40},
       ErrorKind::InvalidValue},
      {"tripped 02",
       wire_error<PowerGrid>,
       {0, 0, 0xc8, 0x42, 0, 0, 0xc8, 0x42, 0, 0, 0x20, 0x41, 0x02, 0x00},
       ErrorKind::BadBool},
      {"node count varint of 11 bytes",
       wire_error<PowerGrid>,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       ErrorKind::BadVarint},
      {"consumer cut short", wire_error<PowerConsumer>, {0x00, 0x00, 0x20}, ErrorKind::EndOfInput},
      {"producer active 02", wire_error<PowerProducer>, {0, 0, 0xc8, 0x42, 0, 0, 0xc8, 0x42, 0x02}, ErrorKind::BadBool},
      {"dirty 02", wire_error<PowerGridDirty>, {0x02}, ErrorKind::BadBool},
      {"dirty empty", wire_error<PowerGridDirty>, {}, ErrorKind::EndOfInput},
  };
  for (const Case& c : cases) EXPECT_EQ(c.decode(c.in), c.kind) << c.what;
}

// A link is two entity varints and a kind, 00 for a node link and 01 for an attachment. The kind
// is read as a varint of 32 bits and not as a bool, so its errors differ from those of the plain
// flags.
TEST(PowerRecordsWire, LinkListKindIsAVariantIndex) {
  const auto codec = power_wire_connections_codec();
  const PowerWireConnections one{{WireConnection{kE5, kE0g1, false}}};
  Bytes out;
  codec.write(one, out);
  // One link: count 01, then kE5 as in the grid node, then kE0g1, whose 33 bits need 1f in the
  // fifth byte where 32 bits would stop at 0f.
  const Bytes expected{0x01, 0xfa, 0xff, 0xff, 0xff, 0x0f, 0xff, 0xff, 0xff, 0xff, 0x1f, 0x00};
  EXPECT_EQ(out, expected);
  auto back = codec.read(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, one);

  Bytes attach = expected;
  attach.back() = 0x01;
  ASSERT_TRUE(codec.read(attach));
  EXPECT_TRUE(codec.read(attach)->connections[0].is_attachment);
  Bytes empty;
  codec.write(PowerWireConnections{}, empty);
  EXPECT_EQ(empty, (Bytes{0x00}));

  struct Case {
    const char* what;
    Bytes in;
    ErrorKind kind;
  };
  Bytes long_zero = expected;  // 0 written in two bytes is still 0
  long_zero.back() = 0x80;
  long_zero.push_back(0x00);
  ASSERT_TRUE(codec.read(long_zero)) << "a longer varint of 0 is a valid kind";
  // Six bytes in all, one more than 32 bits can need, although the value would still be 0.
  Bytes six = expected;
  six.back() = 0x80;
  six.insert(six.end(), {0x80, 0x80, 0x80, 0x80, 0x00});
  // Five bytes are allowed, but the fifth has room for four bits: 10 there stands for 2^32.
  Bytes fifth_high = expected;
  fifth_high.back() = 0x80;
  fifth_high.insert(fifth_high.end(), {0x80, 0x80, 0x80, 0x10});
  Bytes trailing = expected;
  trailing.push_back(0x00);
  // A kind of 2 is a sound varint with no variant behind it, hence InvalidValue and not BadVarint.
  // A count of 5 with one entity present, or of 2^64 - 1, must end as EndOfInput; a decoder that
  // first reserved a vector for the huge count would throw instead. The list has to use up its
  // input, so one spare byte is an error.
  const Case cases[] = {
      {"kind 2",
       [&] {
         Bytes b = expected;
         b.back() = 0x02;
         return b;
       }(),
       ErrorKind::InvalidValue},
      {"kind varint of 6 bytes", six, ErrorKind::BadVarint},
      {"kind fifth byte above 0x0F", fifth_high, ErrorKind::BadVarint},
      {"entity with zero low bits", {0x01, 0x00, 0xfa, 0xff, 0xff, 0xff, 0x0f, 0x00}, ErrorKind::InvalidValue},
      {"count beyond the input", {0x05, 0xfa, 0xff, 0xff, 0xff, 0x0f}, ErrorKind::EndOfInput},
      {"a huge count", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, ErrorKind::EndOfInput},
      {"bytes after the list", trailing, ErrorKind::InvalidValue},
  };
  for (const Case& c : cases) {
    auto r = codec.read(c.in);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
  }
}

TEST(PowerRecordsReplication, EntityReferencesAreMapped) {
  // Adds one to the generation and leaves the low half alone, so a mapped entity is easy to tell
  // from an unmapped one: 0x00000000FFFFFFFA becomes 0x00000001FFFFFFFA.
  struct Shift final : tw::replication::EntityMapper {
    Entity map(Entity e) override { return *Entity::try_from_bits(e.to_bits() + (1ull << 32)); }
  } shift;
  PowerGridNode n{kE5, 15, 6};
  n.map_entities(shift);
  EXPECT_EQ(n.grid_id->to_bits(), 0x00000001FFFFFFFAull);
  PowerGridNode none{std::nullopt, 15, 6};
  none.map_entities(shift);
  EXPECT_FALSE(none.grid_id.has_value());
  PowerGrid g;
  // Two entries, with the second one checked, show that mapping goes past the first.
  g.nodes = {kE5, kE5};
  g.map_entities(shift);
  EXPECT_EQ(g.nodes[1].to_bits(), 0x00000001FFFFFFFAull);
  PowerWireConnections w{{WireConnection{kE5, kE0g1, true}}};
  w.map_entities(shift);
  EXPECT_EQ(w.connections[0].from.to_bits(), 0x00000001FFFFFFFAull);
  EXPECT_EQ(w.connections[0].to.to_bits(), 0x00000002FFFFFFFFull);
  EXPECT_TRUE(w.connections[0].is_attachment);
}

// Compares the whole list, so a component added, dropped or moved fails the test just as a wrong
// name does.
TEST(PowerRecordsReplication, NineRegistrationsInOrder) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{}, tw::replication::ReplicationPlugin{});
  app.add_plugins(PowerPlugin{});
  app.finish();  // the fixed replication order runs once every plug-in is built
  const auto& reg = app.world().resource<tw::replication::ReplicationRegistry>();
  std::vector<std::string> names;
  for (const auto& c : reg.components) names.push_back(c->name);
  const std::vector<std::string> expected{
      std::string(tw::ecs::type_name<PowerConsumer>()),
      std::string(tw::ecs::type_name<PowerProducer>()),
      std::string(tw::ecs::type_name<PowerGrid>()),
      std::string(tw::ecs::type_name<PowerGridMarker>()),
      std::string(tw::ecs::type_name<PowerGridNode>()),
      std::string(tw::ecs::type_name<PowerGridDirty>()),
      std::string(tw::ecs::type_name<PowerGridDirtySingleton>()),
      std::string(tw::ecs::type_name<PowerWireConnections>()),
      std::string(tw::ecs::type_name<PowerWireConnectionsSingleton>()),
  };
  EXPECT_EQ(names, expected);
}

Bytes msgpack_save(const BuildingComponentData& d) { return tw::serial::msgpack::to_bytes(d); }
// Builds the outer form of a variant: a map of one entry (81) whose key is the alternative's name.
// The header a0 | length holds lengths up to 31; PowerConsumer has 13 letters and gives ad.
Bytes with_name(std::string_view name, Bytes rest) {
  Bytes b{0x81, static_cast<std::uint8_t>(0xa0 | name.size())};
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// Records are arrays by default, 93 for three fields. MessagePack floats are ca and four
// big-endian bytes, the reverse of the wire order, with c2 for false and c3 for true.
TEST(PowerRecordsSave, MessagePackForms) {
  EXPECT_EQ(msgpack_save(BuildingComponentData{PowerConsumer{10.0f, false, false}}),
            with_name("PowerConsumer", {0x93, 0xca, 0x41, 0x20, 0x00, 0x00, 0xc2, 0xc2}));
  EXPECT_EQ(msgpack_save(BuildingComponentData{PowerProducer{100.0f, 100.0f, true}}),
            with_name("PowerProducer", {0x93, 0xca, 0x42, 0xc8, 0, 0, 0xca, 0x42, 0xc8, 0, 0, 0xc3}));
  EXPECT_EQ(tw::serial::msgpack::to_bytes(PowerGridNode{std::nullopt, 15.0f, 6.0f}),
            (Bytes{0x93, 0xc0, 0xca, 0x41, 0x70, 0x00, 0x00, 0xca, 0x40, 0xc0, 0x00, 0x00}));
  // The id is an unsigned integer sized to its value: ce with 32 bits here, cf with 64 bits for
  // kE0g1 below.
  EXPECT_EQ(tw::serial::msgpack::to_bytes(PowerGridNode{kE5, 15.0f, 6.0f}),
            (Bytes{0x93, 0xce, 0xff, 0xff, 0xff, 0xfa, 0xca, 0x41, 0x70, 0x00, 0x00, 0xca, 0x40, 0xc0, 0x00, 0x00}));
  const Bytes g1 = tw::serial::msgpack::to_bytes(PowerGridNode{kE0g1, 15.0f, 6.0f});
  EXPECT_EQ(Bytes(g1.begin() + 1, g1.begin() + 10), (Bytes{0xcf, 0x00, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff}));

  const Bytes as_map =
      tw::serial::msgpack::to_bytes(PowerConsumer{10.0f, true, false}, tw::serial::msgpack::RecordForm::Map);
  // 83 opens a map of three fields; a9 and a7 head names of nine and seven characters.
  Bytes expected_map{0x83, 0xa9};
  for (char c : std::string_view("demand_mw")) expected_map.push_back(static_cast<std::uint8_t>(c));
  expected_map.insert(expected_map.end(), {0xca, 0x41, 0x20, 0x00, 0x00, 0xa7});
  for (char c : std::string_view("powered")) expected_map.push_back(static_cast<std::uint8_t>(c));
  expected_map.push_back(0xc3);
  expected_map.push_back(0xa7);
  for (char c : std::string_view("drawing")) expected_map.push_back(static_cast<std::uint8_t>(c));
  expected_map.push_back(0xc2);
  EXPECT_EQ(as_map, expected_map);
  auto round = tw::serial::msgpack::decode<BuildingComponentData>(
      msgpack_save(BuildingComponentData{PowerGridNode{kE5, 15.0f, 6.0f}}));
  ASSERT_TRUE(round);
  EXPECT_EQ(std::get<PowerGridNode>(round->value), (PowerGridNode{kE5, 15.0f, 6.0f}));
}

// Writes entries in the given order with no checks, so a test can leave out, reorder or misname
// fields. The one-byte headers allow at most 15 entries and keys of 31 characters.
Bytes map_of(std::vector<std::pair<std::string, Bytes>> entries) {
  Bytes b{static_cast<std::uint8_t>(0x80 | entries.size())};
  for (auto& [k, v] : entries) {
    b.push_back(static_cast<std::uint8_t>(0xa0 | k.size()));
    b.insert(b.end(), k.begin(), k.end());
    b.insert(b.end(), v.begin(), v.end());
  }
  return b;
}
const Bytes kF15{0xca, 0x41, 0x70, 0x00, 0x00};
const Bytes kF6{0xca, 0x40, 0xc0, 0x00, 0x00};

// In map form fields are found by name, in any order, and an absent grid_id reads as none, while
// an absent float is an error.
TEST(PowerRecordsSave, MapReadingRules) {
  auto node =
      tw::serial::msgpack::decode<PowerGridNode>(map_of({{"connection_height", kF6}, {"connection_range", kF15}}));
  ASSERT_TRUE(node);
  EXPECT_EQ(*node, (PowerGridNode{std::nullopt, 15.0f, 6.0f}));

  auto no_range = tw::serial::msgpack::decode<PowerGridNode>(map_of({{"connection_height", kF6}}));
  ASSERT_FALSE(no_range);
  EXPECT_EQ(no_range.error().kind, ErrorKind::MissingField);
  EXPECT_THAT(no_range.error().message, HasSubstr("connection_range"));

  // Names are matched by case: Active is passed over as unknown, and the error is about the
  // missing active. kF15 just fills the two floats.
  auto wrong_case = tw::serial::msgpack::decode<PowerProducer>(
      map_of({{"capacity_mw", kF15}, {"current_output_mw", kF15}, {"Active", {0xc3}}}));
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(wrong_case.error().kind, ErrorKind::MissingField);
  EXPECT_THAT(wrong_case.error().message, HasSubstr("`active`"));

  // The id is present as the integer 0, which is a refused entity and not another way to write
  // none.
  auto zero =
      tw::serial::msgpack::decode<PowerGridNode>(Bytes{0x93, 0x00, 0xca, 0x41, 0x70, 0, 0, 0xca, 0x40, 0xc0, 0, 0});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "Attempting to deserialize an invalid entity.");
}

TEST(PowerRecordsText, RonFormAndReading) {
  auto written = tw::serial::ron::to_string_pretty(PowerGridNode{std::nullopt, 15.0f, 6.0f});
  ASSERT_TRUE(written);
  const std::string& text = *written;
  EXPECT_THAT(text, HasSubstr("grid_id: None"));
  EXPECT_THAT(text, HasSubstr("connection_range: 15.0"));
  // The outer parentheses belong to the variant and the inner ones to the record. The missing
  // grid_id becomes none and the unknown extra is skipped.
  auto read = tw::serial::ron::from_str<BuildingComponentData>(
      "PowerGridNode((connection_range: 15.0, connection_height: 6.0, extra: 1))");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(std::get<PowerGridNode>(read->value), (PowerGridNode{std::nullopt, 15.0f, 6.0f}));
  // 4294967290 is 0xFFFFFFFA, the bits of kE5.
  auto some = tw::serial::ron::from_str<PowerGridNode>(
      "(grid_id: Some(4294967290), connection_range: 1.0, connection_height: 2.0)");
  ASSERT_TRUE(some) << some.error().message;
  EXPECT_EQ(some->grid_id, kE5);
  // A repeated field is refused; neither value wins.
  auto twice =
      tw::serial::ron::from_str<PowerConsumer>("(demand_mw: 1.0, demand_mw: 2.0, powered: false, drawing: false)");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, ErrorKind::DuplicateField);
}

TEST(PowerRecordsRegistry, ContentOffers) {
  auto f = [](double v) { return Content::floating(v, Content::Kind::F32); };
  // Integer keys name fields by position: 0 is capacity, 1 output, 2 active. Their order is free,
  // and 3 lies past the last field and is skipped with its value.
  auto by_index = tw::serial::from_content<PowerProducer>(Content::map({
      {Content::unsigned_int(2), Content::boolean(true)},
      {Content::unsigned_int(0), f(100.0)},
      {Content::unsigned_int(3), Content::string("skipped")},
      {Content::unsigned_int(1), f(50.0)},
  }));
  ASSERT_TRUE(by_index) << by_index.error().message;
  EXPECT_EQ(*by_index, (PowerProducer{100.0f, 50.0f, true}));

  // A sequence must fill every field; the message gives the length found and the record it was
  // meant for.
  auto short_seq = tw::serial::from_content<PowerProducer>(Content::seq({f(1.0), f(2.0)}));
  ASSERT_FALSE(short_seq);
  EXPECT_EQ(short_seq.error().kind, ErrorKind::InvalidLength);
  EXPECT_THAT(short_seq.error().message, HasSubstr("2"));
  EXPECT_THAT(short_seq.error().message, HasSubstr("struct PowerProducer with 3 elements"));

  auto unit_grid = tw::serial::from_content<PowerGridNode>(Content::map({
      {Content::string("grid_id"), Content::unit()},
      {Content::string("connection_range"), f(15.0)},
      {Content::string("connection_height"), f(6.0)},
  }));
  ASSERT_TRUE(unit_grid) << unit_grid.error().message;
  EXPECT_FALSE(unit_grid->grid_id.has_value());

  // Unit above reads as none, but text that says so is a type error.
  auto text_grid = tw::serial::from_content<PowerGridNode>(Content::map({
      {Content::string("grid_id"), Content::string("none")},
      {Content::string("connection_range"), f(15.0)},
      {Content::string("connection_height"), f(6.0)},
  }));
  ASSERT_FALSE(text_grid);
  EXPECT_EQ(text_grid.error().kind, ErrorKind::InvalidType);
  EXPECT_EQ(text_grid.error().message, "invalid type: string \"none\", expected option");

  auto out = tw::serial::to_content(PowerGridNode{kE5, 15.0f, 6.0f});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->name, "PowerGridNode");
}

}  // namespace
}  // namespace tarn
