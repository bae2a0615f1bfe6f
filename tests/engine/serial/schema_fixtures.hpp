/*
 * Supplies small value types for the serializer tests, each paired with a compile-time description
 * of its shape and members, and a builder that fills one value of the widest type. The
 * descriptions come from a TW_ macro, or from a hand-written tw_describe where more than a plain
 * member list is needed. A decoder builds a value through its description, and the defaulted
 * equality operators let a test compare the result with the original.
 */
#pragma once
// Small fixture types shaped like the game's schema types, for the driver tests.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "serial/schema.hpp"

namespace fixture {

// Enumerators count from 0, so the twelve of them take indexes 0 to 11 and 12 is the first invalid
// one. The allocation test feeds 12 as its bad item; one more enumerator here would make that item
// valid.
enum class ItemType : std::uint8_t {
  IronOre,
  CopperOre,
  ZincOre,
  BasaltOre,
  IronIngot,
  CopperIngot,
  ZincIngot,
  StructuralIron,
  GalvanizedIron,
  Bascrete,
  Screws,
  LowPowerWire,
};
TW_ENUM_RENAMED(ItemType, (IronOre, "iron_ore"), (CopperOre, "copper_ore"), (ZincOre, "zinc_ore"),
                (BasaltOre, "basalt_ore"), (IronIngot, "iron_ingot"), (CopperIngot, "copper_ingot"),
                (ZincIngot, "zinc_ingot"), (StructuralIron, "structural_iron"), (GalvanizedIron, "galvanized_iron"),
                (Bascrete, "bascrete"), (Screws, "screws"), (LowPowerWire, "low_power_wire"))

enum class Phase : std::uint8_t { Playing, Delay };
TW_ENUM(Phase, Playing, Delay)

struct ItemStack {
  ItemType item = ItemType::IronOre;
  std::uint32_t quantity = 0;
  friend bool operator==(const ItemStack&, const ItemStack&) = default;
};
TW_RECORD(ItemStack, item, quantity)

struct Inventory {
  std::vector<std::optional<ItemStack>> slots;
  friend bool operator==(const Inventory&, const Inventory&) = default;
};
TW_RECORD(Inventory, slots)

struct IVec3 {
  std::int32_t x = 0, y = 0, z = 0;
  friend bool operator==(const IVec3&, const IVec3&) = default;
};
TW_TUPLE_RECORD(IVec3, x, y, z)

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};
// Written by hand so that expecting() can set the text used in error messages. The function must
// stay in the namespace of Vec3, because argument-dependent lookup finds it through Tag<Vec3>.
constexpr auto tw_describe(tw::serial::Tag<Vec3>) {
  return tw::serial::tuple_record<Vec3>("Vec3", &Vec3::x, &Vec3::y, &Vec3::z).expecting("a sequence of 3 f32 values");
}

struct GridAnchor {
  IVec3 cell;
  friend bool operator==(const GridAnchor&, const GridAnchor&) = default;
};
TW_WRAPPER(GridAnchor, cell)

struct Fabricator {
  friend bool operator==(const Fabricator&, const Fabricator&) = default;
};
TW_UNIT_RECORD(Fabricator)
struct StraightBelt {
  friend bool operator==(const StraightBelt&, const StraightBelt&) = default;
};
TW_UNIT_RECORD(StraightBelt)

// Short input keeps the defaults of the defaulted fields.
struct Telemetry {
  // The one default here that is not zero or empty: an input too short to hold this field gives
  // 60, not 0.
  float window_secs = 60.0f;
  float avg_items_per_min = 0.0f;
  std::optional<ItemType> tracked_item;
  double last_sample_time_secs = 0.0;
  friend bool operator==(const Telemetry&, const Telemetry&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Telemetry>) {
  using namespace tw::serial;
  return record<Telemetry>("Telemetry", field("window_secs", &Telemetry::window_secs).defaulted(),
                           field("avg_items_per_min", &Telemetry::avg_items_per_min).defaulted(),
                           field("tracked_item", &Telemetry::tracked_item).defaulted(),
                           field("last_sample_time_secs", &Telemetry::last_sample_time_secs).defaulted());
}

struct Mood {
  float security = 0, confidence = 0, organized = 0, nature = 0, efficient = 0;
  friend bool operator==(const Mood&, const Mood&) = default;
};
TW_RECORD(Mood, security, confidence, organized, nature, efficient)

struct Entity {
  std::uint64_t bits = 0;
  friend bool operator==(const Entity&, const Entity&) = default;
};
inline std::uint64_t entity_to_bits(const Entity& e) { return e.bits; }
// Must be the exact inverse of entity_to_bits, or an entity would change on a round trip. It takes
// any 64-bit value without a check.
inline Entity entity_from_bits(std::uint64_t b) { return Entity{b}; }
constexpr auto tw_describe(tw::serial::Tag<Entity>) {
  return tw::serial::entity<Entity>(&entity_to_bits, &entity_from_bits);
}

struct Component {
  std::variant<Fabricator, Telemetry, StraightBelt, Inventory> value;
  friend bool operator==(const Component&, const Component&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Component>) {
  using namespace tw::serial;
  // Names are matched to the variant's alternatives by position alone, so both lists must keep one
  // order: index 1 is Telemetry, index 3 is Inventory.
  return data_enum("Component", &Component::value, newtype_variant("Fabricator"), newtype_variant("Telemetry"),
                   newtype_variant("StraightBelt"), newtype_variant("Inventory"));
}

// Every shape at once, for round trips.
struct Everything {
  bool flag = false;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::string text;
  tw::serial::Bytes blob;
  std::optional<std::string> maybe;
  std::vector<ItemStack> stacks;
  std::set<ItemType> kinds;
  std::map<std::string, double> cooldowns;
  std::array<float, 4> quat{};
  std::pair<std::string, double> entry;
  IVec3 cell;
  GridAnchor anchor;
  Fabricator marker;
  Phase phase = Phase::Playing;
  std::vector<Component> components;
  Entity owner{1};
  std::optional<Entity> grid;
  friend bool operator==(const Everything&, const Everything&) = default;
};
// A member left out of this list would not be encoded, yet operator== would still compare it, so a
// round trip of a non-default value would fail.
TW_RECORD(Everything, flag, u8, u16, u32, u64, i8, i16, i32, i64, f32, f64, text, blob, maybe, stacks, kinds, cooldowns,
          quat, entry, cell, anchor, marker, phase, components, owner, grid)

inline Everything sample_everything() {
  Everything e;
  e.flag = true;
  e.u8 = 200;
  e.u16 = 65535;
  e.u32 = 4000000000u;
  e.u64 = 18446744073709551615ull;
  e.i8 = -100;
  e.i16 = -30000;
  // The smallest int32 is written as a subtraction because 2147483648 does not fit in int, so
  // negating that literal would yield a wider type.
  e.i32 = -2147483647 - 1;
  e.i64 = -9000000000000000000ll;
  e.f32 = 1.5f;
  e.f64 = -2.25e300;
  e.text = "Grüße \"quoted\"";
  e.blob.data = {0, 1, 2, 255};
  e.maybe = "present";
  e.stacks = {{ItemType::Screws, 200}, {ItemType::IronOre, 5}};
  e.kinds = {ItemType::ZincOre, ItemType::Bascrete};
  e.cooldowns = {{"intro", 12.5}, {"outro", 0.0}};
  e.quat = {0.f, 0.5f, -1.f, 1.f};
  e.entry = {"a", 5.0};
  e.cell = {-1, 2, 300000};
  e.anchor = {{7, -8, 9}};
  e.phase = Phase::Delay;
  e.components.push_back(Component{Fabricator{}});
  e.components.push_back(Component{Telemetry{30.f, 2.f, ItemType::Screws, 99.0}});
  e.components.push_back(Component{Inventory{{ItemStack{ItemType::CopperOre, 3}, std::nullopt}}});
  // The upper 32 bits are 1 here and 0 in grid below, so a codec that dropped the upper half would
  // change this value.
  e.owner = Entity{0x00000001FFFFFFFAull};
  e.grid = Entity{0x00000000FFFFFFF0ull};
  return e;
}

}  // namespace fixture
