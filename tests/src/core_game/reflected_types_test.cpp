// The game's reflected types as the type registry holds them: paths, fields, excluded fields and type data of
// every registered type; the reflection operations on the real components; their JSON through the registry.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_game/building_management/building_animation.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/building_visuals_plugin.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/emotional_core/emotional_core_plugin.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/items_plugin.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/power_plugin.hpp"
#include "core_game/production/recipes_plugin.hpp"
#include "game_state.hpp"
#include "reflect/json.hpp"
#include "reflect/registry.hpp"
#include "src/core_game/plugin_type_registry.hpp"

namespace tarn {
namespace {

using tw::reflect::ApplyError;
using tw::reflect::Kind;
using tw::reflect::TypeRegistry;
using tw::reflect::Value;
using json = nlohmann::ordered_json;

// The app states register beside their declarations, in modules the plug-ins above use; naming them links those
// registrations into this test as they are linked into the game, whether the modules are static or shared.
[[maybe_unused]] const char* const kLinkedStates[] = {to_string(GameMode::Loading), to_string(GameState::Splash)};

// The registry is built from the six plug-ins on the first call and kept in a function-local
// static, so later calls in any test get the same object. It is handed out as const: the tests
// share it and can't change it for one another. A plug-in left out of this list takes its
// registrations out of every test below.
const TypeRegistry& registry() {
  static const auto r = test::type_registry_of(BuildingManagement{}, BuildingVisualsPlugin{}, ItemsPlugin{},
                                               RecipesPlugin{}, PowerPlugin{}, EmotionalCore{});
  return *r;
}

// These prefixes shorten the full type paths in the tables below. PI is built from AN, so AN has
// to stay above it: strings at namespace scope in one file are initialised in the order they are
// defined.
const std::string BM = "tarnwright::core_game::building_management::components::";
const std::string AN = "tarnwright::core_game::building_management::building_animation::";
const std::string PI = AN + "pipe_animation::";
const std::string PW = "tarnwright::core_game::power::components::";
const std::string MK = "tarnwright::core_game::mekframes::";
const std::string INV = "tarnwright::core_game::item_logistics::inventory::";

// One row of the table of expected types. The strings are compared exactly, so the letters in
// `data` must stand in the order in which data_of() appends them: C, E, D, S.
struct Expected {
  Kind kind;
  std::vector<std::string> fields;  // names; "" for positional fields
  std::string excluded;
  std::string data;  // C component, E own encoding, D default, S read as its app state's resource
};

// Builds the table of expected types, keyed by full path. A new type under the "tarnwright" root
// needs a row here, or the set comparison in the first test fails. Keys must be unique: when an
// initialiser list repeats a key, std::map silently keeps one entry and drops the other. Field
// names are listed in the order the type reports them, because they are compared as vectors.
std::map<std::string, Expected> expected_types() {
  const std::vector<std::string> bone{"range", "amplitude", "speed", "time_offset", "initialized", "rest_position_x"};
  // `carried` is missing from this list on purpose: the lifter and the lowerer name it as their
  // excluded field, which reflection doesn't list among the fields.
  const std::vector<std::string> lifter{"stage", "progress", "time_in_stage"};
  std::map<std::string, Expected> t{
      {BM + "PlayerDeletable", {Kind::Struct, {}, "", "CE"}},
      {BM + "MachineProduction", {Kind::Struct, {"selected_recipe_id"}, "", "CE"}},
      {BM + "Tier1CoreInventory", {Kind::Struct, {"inner"}, "", ""}},
      {BM + "CraftingSession",
       {Kind::Struct, {"recipe_id", "cycle_duration_secs", "elapsed_secs", "consumed_inputs"}, "", ""}},
      {BM + "Tier1CoreCrafters", {Kind::Struct, {"sessions"}, "", "CE"}},
      {BM + "RecipePermissions", {Kind::TupleStruct, {""}, "", "C"}},
      {BM + "BeltDirection", {Kind::Enum, {}, "", ""}},
      {BM + "BeltConnectionPoint", {Kind::Struct, {"position", "direction"}, "", ""}},
      {BM + "BeltConnections", {Kind::Struct, {"inputs", "outputs"}, "", "CE"}},
      {BM + "BeltInputBuffer", {Kind::Struct, {"item_type", "quantity"}, "", "CE"}},
      {BM + "BeltOutputBuffer", {Kind::Struct, {"item_type", "quantity"}, "", "CE"}},
      {BM + "BuildingRotation", {Kind::Enum, {}, "", "CE"}},
      {BM + "GasExtractor", {Kind::Struct, {}, "", "CE"}},
      {BM + "StraightBelt", {Kind::Struct, {}, "", "CE"}},
      {BM + "CurvedBelt", {Kind::Struct, {}, "", "CE"}},
      {BM + "LifterStage", {Kind::Enum, {}, "", "E"}},
      {BM + "LifterLevel1", {Kind::Struct, lifter, "carried", "CE"}},
      {BM + "LowererLevel1", {Kind::Struct, lifter, "carried", "CE"}},
      {BM + "NeedsBuildingMaterialFix", {Kind::Struct, {}, "", "CE"}},
      {BM + "PositionOffset", {Kind::Struct, {"x", "y", "z"}, "", "CE"}},
      {BM + "Building", {Kind::Struct, {"kind", "width", "height", "depth"}, "", "CE"}},
      {BM + "GridAnchor", {Kind::TupleStruct, {""}, "", "CE"}},
      {BM + "Fabricator", {Kind::Struct, {}, "", "CE"}},
      {"tarnwright::core_game::building_management::building_types::BuildingType", {Kind::Enum, {}, "", ""}},
      {AN + "Belt01Anim", {Kind::Struct, {}, "", "C"}},
      {AN + "BeltLeg", {Kind::Struct, {}, "", "C"}},
      {AN + "BeltFoot", {Kind::Struct, {}, "", "C"}},
      {AN + "LifterLeg", {Kind::Struct, {}, "", "C"}},
      {AN + "LifterFoot", {Kind::Struct, {}, "", "C"}},
      {AN + "LifterLevel01MovingBone", {Kind::Struct, bone, "", "CD"}},
      {AN + "LifterLevel02MovingBone", {Kind::Struct, bone, "", "CD"}},
      {PI + "PipeRing1", {Kind::Struct, {}, "", "C"}},
      {PI + "PipeRing2", {Kind::Struct, {}, "", "C"}},
      {PI + "PipeRing3", {Kind::Struct, {}, "", "C"}},
      {PI + "TopRidge", {Kind::Struct, {}, "", "C"}},
      {PI + "TopRidgeMovementBone", {Kind::Struct, {}, "", "C"}},
      {INV + "ItemStack", {Kind::Struct, {"item", "quantity"}, "", ""}},
      {INV + "Inventory", {Kind::Struct, {"slots"}, "", ""}},
      {"tarnwright::core_game::item_logistics::items::definitions::ItemType", {Kind::Enum, {}, "", ""}},
      {"tarnwright::core_game::production::types::GivenRecipe", {Kind::Enum, {}, "", "E"}},
      {PW + "PowerProducer", {Kind::Struct, {"capacity_mw", "current_output_mw", "active"}, "grid_id", "CE"}},
      {PW + "PowerConsumer", {Kind::Struct, {"demand_mw", "powered", "drawing"}, "grid_id", "CE"}},
      {PW + "PowerGridNode", {Kind::Struct, {"connection_range", "connection_height"}, "grid_id", "CE"}},
      {PW + "PowerGrid",
       {Kind::Struct, {"total_capacity_mw", "total_output_mw", "total_demand_mw", "tripped", "nodes"}, "", "C"}},
      {MK + "Mekframe", {Kind::Struct, {"id", "name"}, "", "CE"}},
      {MK + "MekframeInventory", {Kind::Struct, {"inner"}, "", "CE"}},
      {MK + "NextMekframeId", {Kind::TupleStruct, {""}, "", "CE"}},
      {MK + "NextMekframeIdSingleton", {Kind::Struct, {}, "", "CE"}},
      {MK + "mining::MekframeMiningTask", {Kind::Struct, {"resource", "cycle_duration", "elapsed"}, "", ""}},
      {MK + "movement::MekframeAnimationState", {Kind::Enum, {}, "", "CE"}},
      {"tarnwright::networking::control::SerializableClientId", {Kind::TupleStruct, {""}, "", ""}},
      {"tarnwright::core_game::emotional_core::emotional_triggers::tutorial_states::TutorialSingleton",
       {Kind::Struct, {}, "", "CED"}},
      // An app state, read through its State<T> resource.
      {"tarnwright::core_game::emotional_core::emotional_triggers::tutorial_states::TutorialState",
       {Kind::Enum, {}, "", "S"}},
      {"tarnwright::core_game::game_modes::GameMode", {Kind::Enum, {}, "", "S"}},
      {"tarnwright::game_state::GameState", {Kind::Enum, {}, "", "S"}},
  };
  return t;
}

// Turns a registration's optional parts into the letters used in the table, each present part
// adding its letter in a fixed order. TutorialSingleton, for example, has a component entry, an
// encoding and a default but no resource, which gives "CED"; a row spelled "CDE" would not match.
std::string data_of(const tw::reflect::Registration& r) {
  return std::string(r.component ? "C" : "") + (r.serialize ? "E" : "") + (r.make_default ? "D" : "") +
         (r.resource ? "S" : "");
}

// Compares the registry with the table in both directions. The two path sets must be equal, which
// catches a type missing on either side, and then each row is checked against its registration in
// detail.
TEST(ReflectedGameTypes, EveryRegisteredTypeHasItsPathFieldsAndTypeData) {
  const auto expected = expected_types();
  std::set<std::string> registered;
  // Types whose path starts from another root are skipped, so library types that may be registered
  // too need no row in the table.
  for (const auto& r : registry().all())
    if (r->type->root_name() == "tarnwright") registered.insert(r->type->path);
  std::set<std::string> wanted;
  for (const auto& [path, e] : expected) wanted.insert(path);
  // A mismatch here doesn't end the test, so the loop below still runs and reports the details of
  // the types that are registered.
  EXPECT_EQ(registered, wanted);

  for (const auto& [path, e] : expected) {
    SCOPED_TRACE(path);
    const auto* r = registry().get_by_path(path);
    // This has to be an ASSERT, since the pointer is dereferenced on the next line. It ends the
    // whole test, so the rows after a missing type are not checked in that run.
    ASSERT_TRUE(r);
    const auto& t = *r->type;
    EXPECT_EQ(t.kind, e.kind);
    std::vector<std::string> names;
    for (const auto& f : t.fields) names.emplace_back(f.name);
    EXPECT_EQ(names, e.fields);
    EXPECT_EQ(t.excluded, e.excluded);
    EXPECT_EQ(data_of(*r), e.data);
    // Module path and type name must join back into the full path, so neither may lose or repeat a
    // segment.
    EXPECT_EQ(std::string(t.module_path()) + "::" + std::string(t.type_name()), path);
    // The lookup must return the very same registration, not just an equal one. Two types in this
    // table therefore can't share a short path: one lookup result could not match both.
    EXPECT_EQ(registry().get_by_short_path(t.short_path()), r);
  }
  // Field types: containers by composed paths, the grid cell a struct of three i32, the client id an optional u64.
  const auto& session = *registry().get_by_path(BM + "CraftingSession")->type;
  // Index 3 is `consumed_inputs`. The composed path spells the element types by their reflected
  // names, hence `u32` rather than a C++ integer type.
  EXPECT_EQ(session.fields[3].type().path,
            "std::vector<(tarnwright::core_game::item_logistics::items::definitions::ItemType, u32)>");
  // The anchor's cell is a struct with named x, y and z, while the `position` of a connection
  // point, checked further down, is a plain tuple of three i32. Values built for one don't have
  // the shape of the other.
  const auto& cell = registry().get_by_path(BM + "GridAnchor")->type->fields[0].type();
  EXPECT_EQ(cell.kind, Kind::Struct);
  ASSERT_EQ(cell.fields.size(), 3u);
  EXPECT_EQ(cell.fields[2].name, "z");
  EXPECT_EQ(cell.fields[2].type().path, "i32");
  EXPECT_EQ(registry().get_by_path(BM + "BeltConnectionPoint")->type->fields[0].type().path, "(i32, i32, i32)");
  EXPECT_EQ(
      registry().get_by_path("tarnwright::networking::control::SerializableClientId")->type->fields[0].type().path,
      "std::optional<u64>");
}

// Pins the numbering of the enums as well as their names. The count catches an added or removed
// variant, and the samples catch a reordering that moves one of them.
TEST(ReflectedGameTypes, EnumVariantsByNameAndIndex) {
  struct Case {
    std::string path;
    std::size_t count;
    std::vector<std::pair<std::size_t, std::string>> samples;
  };
  const Case cases[] = {
      {"tarnwright::core_game::building_management::building_types::BuildingType",
       23,
       {{0, "Fabricator"}, {8, "PowerPole"}, {13, "BeltCurveLevel0Mirror"}, {22, "PipeCurve"}}},
      {"tarnwright::core_game::production::types::GivenRecipe",
       21,
       {{8, "HandcraftMekframe"}, {9, "SmeltIronIngot"}, {10, "FabricateStructuralIron"}, {20, "ExtractBasaltOre"}}},
      {"tarnwright::core_game::item_logistics::items::definitions::ItemType",
       12,
       {{0, "IronOre"}, {11, "LowPowerWire"}}},
      {BM + "BeltDirection", 4, {{1, "Back"}, {2, "Left"}}},
      {BM + "BuildingRotation", 4, {{3, "Degrees270"}}},
      {BM + "LifterStage", 5, {{2, "Lifting"}, {4, "Returning"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto& t = *registry().get_by_path(c.path)->type;
    // The count is asserted before the samples are read, which keeps the indexing below inside the
    // vector as long as the sample indices are smaller than the count.
    ASSERT_EQ(t.variants.size(), c.count);
    for (const auto& [i, name] : c.samples) EXPECT_EQ(t.variants[i], name);
  }
  // A dynamic enum value carries both the index and the name of its variant; here 13 and
  // BeltCurveLevel0Mirror, agreeing with the table above.
  const Value mirror = tw::reflect::to_dynamic(BuildingType::BeltCurveLevel0Mirror);
  EXPECT_EQ(mirror.variant_index, 13u);
  EXPECT_EQ(tw::reflect::debug_text(mirror), "BeltCurveLevel0Mirror");
  EXPECT_EQ(tw::reflect::variant_path(tw::reflect::to_dynamic(BeltDirection::Left)), BM + "BeltDirection::Left");
  EXPECT_EQ(tw::reflect::debug_text(tw::reflect::to_dynamic(LifterStage::Lifting)), "Lifting");

  // try_apply() returns an error or nothing, so EXPECT_FALSE means that the value was applied. The
  // unit variant is given by name alone, and that name decides which enumerator is set.
  BuildingType b = BuildingType::Fabricator;
  EXPECT_FALSE(tw::reflect::try_apply(b, Value::unit_variant("Furnace")));
  EXPECT_EQ(b, BuildingType::Furnace);
  // Variant names are matched with their case, so "furnace" is unknown although "Furnace" was
  // accepted just before. The failed call leaves the target as it was.
  EXPECT_EQ(tw::reflect::try_apply(b, Value::unit_variant("furnace")),
            ApplyError::unknown_variant("tarnwright::core_game::building_management::building_types::BuildingType",
                                        "furnace"));
  EXPECT_EQ(b, BuildingType::Furnace);
  // The optional recipe of a machine.
  MachineProduction mp;
  // An optional is reflected as an enum with the variants None and Some, Some having index 1. Its
  // payload is the positional field ".0", so a Some without a payload is reported as missing that
  // field.
  EXPECT_EQ(tw::reflect::try_apply(mp, Value::structure({{"selected_recipe_id", Value::tuple_variant("Some", 1, {})}})),
            ApplyError::missing_variant_field("Some", ".0"));
  // With a payload the optional is filled, and the payload is in turn applied to the recipe enum
  // by its variant name.
  EXPECT_FALSE(tw::reflect::try_apply(
      mp, Value::structure(
              {{"selected_recipe_id", Value::tuple_variant("Some", 1, {Value::unit_variant("SmeltBascrete")})}})));
  EXPECT_EQ(mp.selected_recipe_id, GivenRecipe::SmeltBascrete);
  // A client id without a value is the optional's empty variant.
  const Value nobody = tw::reflect::to_dynamic(SerializableClientId{});
  ASSERT_EQ(nobody.items.size(), 1u);
  EXPECT_EQ(nobody.items[0].variant, "None");
}

// Returns a fresh session by value, 1.5 s into a 2 s cycle with two iron ingots consumed, so a
// test can alter its copy and call again for the original values.
CraftingSession sample_session() { return {GivenRecipe::HandcraftScrews, 2.0f, 1.5f, {{ItemType::IronIngot, 2}}}; }

// Covers applying, copying, comparing, cloning and rebuilding. Mind the opposite senses of the
// results: an empty result from try_apply() means success, while an empty one from from_reflect()
// means that no object could be built.
TEST(ReflectedGameTypes, StructOperationsOnTheComponents) {
  CraftingSession s = sample_session();
  // Applying a struct value is a partial update. Names are matched exactly, so "RECIPE_ID" finds
  // no field and is passed over without an error, although its number would not fit the recipe
  // enum; fields that aren't mentioned keep their values.
  EXPECT_FALSE(
      tw::reflect::try_apply(s, Value::structure({{"elapsed_secs", Value::of(0.0f)}, {"RECIPE_ID", Value::of(1u)}})));
  EXPECT_EQ(s.elapsed_secs, 0.0f);
  EXPECT_EQ(s.recipe_id, GivenRecipe::HandcraftScrews);
  // The session is reset because the call above set `elapsed_secs` to 0. Without this, the check
  // for 1.5 below could not show that the refused value left the field alone.
  s = sample_session();
  // Numbers are not converted: a u32 zero is refused for an f32 field. The error names the type
  // that was given first and the type that was wanted second.
  EXPECT_EQ(tw::reflect::try_apply(s, Value::structure({{"elapsed_secs", Value::of(0u)}})),
            ApplyError::type_mismatch("u32", "f32"));
  EXPECT_EQ(s.elapsed_secs, 1.5f);
  // A list doesn't fit a struct even when it is empty, because the kinds are compared and not just
  // the contents. The value's kind comes first in the error, the target's second.
  EXPECT_EQ(tw::reflect::try_apply(s, Value::sequence(Kind::List, {})),
            ApplyError::kind_mismatch(Kind::List, Kind::Struct));
  GridAnchor a;
  EXPECT_EQ(tw::reflect::try_apply(a, Value::unit_variant("X")),
            ApplyError::kind_mismatch(Kind::Enum, Kind::TupleStruct));
  // The partial update also works inside nested structs. x and y are set, the unknown "w" is
  // ignored, and z keeps the 0 it started with, giving (4, 5, 0).
  EXPECT_FALSE(tw::reflect::try_apply(
      a, Value::tuple_struct({Value::structure({{"x", Value::of(4)}, {"y", Value::of(5)}, {"w", Value::of(9)}})})));
  EXPECT_EQ(a.cell, glm::ivec3(4, 5, 0));

  const Value copy = tw::reflect::to_dynamic(sample_session());
  EXPECT_EQ(copy.names,
            (std::vector<std::string>{"recipe_id", "cycle_duration_secs", "elapsed_secs", "consumed_inputs"}));
  EXPECT_EQ(tw::reflect::reflect_eq(tw::reflect::to_dynamic(sample_session()), copy), true);

  // Follows the excluded field `carried` through the operations. It is given a stack here so that
  // the checks below can tell a field that was left alone from one that was emptied.
  LifterLevel1 lifter;
  lifter.progress = 0.5f;
  lifter.carried = ItemStack{ItemType::Screws, 1};
  const Value lv = tw::reflect::to_dynamic(lifter);
  EXPECT_EQ(lv.names, (std::vector<std::string>{"stage", "progress", "time_in_stage"}));
  EXPECT_EQ(tw::reflect::debug_text(lv), BM + "LifterLevel1 { stage: Idle, progress: 0.5, time_in_stage: 0.0 }");
  // Naming an excluded field has the same effect as naming an unknown one: the call succeeds and
  // the lifter keeps its stack.
  EXPECT_FALSE(tw::reflect::try_apply(lifter, Value::structure({{"carried", Value::unit_variant("None")}})));
  EXPECT_TRUE(lifter.carried.has_value());
  // Rebuilding from the dynamic copy succeeds, but the stack is lost on the way, since the copy
  // never held it. The new lifter starts with `carried` empty.
  auto rebuilt = tw::reflect::from_reflect<LifterLevel1>(lv);
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(rebuilt->carried.has_value());
  EXPECT_EQ(tw::reflect::debug_text(tw::reflect::to_dynamic(PlayerDeletable{})), BM + "PlayerDeletable");
  EXPECT_EQ(tw::reflect::debug_text(tw::reflect::to_dynamic(GridAnchor{{1, 2, 3}})),
            BM + "GridAnchor(glm::ivec3 { x: 1, y: 2, z: 3 })");

  // Equality needs exactly the same number type.
  Value offset = tw::reflect::to_dynamic(PositionOffset{1, 2, 3});
  // Item 0 is x, an integer in PositionOffset. The float 1.0 has the same numeric value as the
  // integer 1, yet the two structs count as different.
  offset.items[0] = Value::of(1.0f);
  EXPECT_EQ(tw::reflect::reflect_eq(tw::reflect::to_dynamic(PositionOffset{1, 2, 3}), offset), false);

  // Clone fails on every type with a field reflection does not see; others clone.
  for (auto ref :
       {tw::reflect::cref(PowerGridNode{}), tw::reflect::cref(PowerConsumer{}), tw::reflect::cref(PowerProducer{})}) {
    auto c = tw::reflect::clone(ref);
    ASSERT_TRUE(std::holds_alternative<tw::reflect::CloneError>(c));
    EXPECT_EQ(std::get<tw::reflect::CloneError>(c), (tw::reflect::CloneError{"grid_id", std::nullopt, ref.type->path}));
  }
  // clone() returns either an error or a box, and std::get throws when the other one is held, so a
  // lowerer that could be cloned would fail this test with an exception.
  EXPECT_EQ(std::get<tw::reflect::CloneError>(tw::reflect::clone(tw::reflect::cref(LowererLevel1{}))).field, "carried");
  const Building house{BuildingType::Furnace, 2, 3, 4};
  auto c = tw::reflect::clone(tw::reflect::cref(house));
  ASSERT_TRUE(std::holds_alternative<tw::reflect::Box>(c));
  EXPECT_EQ(*std::get<tw::reflect::Box>(c).downcast<Building>(), house);

  // From-reflect: every field or nothing; the two bones start from their defaults instead.
  Value no_depth = tw::reflect::to_dynamic(house);
  // Names and items are parallel vectors, so the last entry has to be removed from both. That
  // entry is `depth`, and a Building is not built without it.
  no_depth.names.pop_back();
  no_depth.items.pop_back();
  EXPECT_FALSE(tw::reflect::from_reflect<Building>(no_depth));
  // An empty struct value is enough here because this type registers a default (the D in the
  // table) and missing fields are taken from it. Building has no such entry and was refused above
  // for one missing field.
  const auto b2 = tw::reflect::from_reflect<LifterLevel02MovingBone>(Value::structure({}));
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->range, 1u);
  EXPECT_EQ(b2->amplitude, 1.6f);
  EXPECT_EQ(b2->speed, 3.0f);
  EXPECT_FALSE(b2->initialized);
  EXPECT_EQ(tw::reflect::from_reflect<LifterLevel01MovingBone>(Value::structure({}))->amplitude, 0.8f);
  // The default reached through the registry entry has to agree with the one from_reflect() starts
  // from: 1.6 for this bone, whereas the other bone has 0.8.
  EXPECT_EQ(registry().get<LifterLevel02MovingBone>()->make_default().downcast<LifterLevel02MovingBone>()->amplitude,
            1.6f);
  // CurvedBelt has no fields, so any struct value will do, even the copy of a crafting session
  // whose names it doesn't know. A tuple struct is still refused for its kind, though it is empty
  // as well.
  EXPECT_TRUE(tw::reflect::from_reflect<CurvedBelt>(copy));
  EXPECT_FALSE(tw::reflect::from_reflect<CurvedBelt>(Value::tuple_struct({})));
}

// Shows that lists and maps are applied by different rules: a list is overwritten position by
// position and may grow, while a map ends up with just the keys of the value.
TEST(ReflectedGameTypes, ListsAndMapsOfTheComponents) {
  const BeltConnectionPoint p{{1, 0, 0}, BeltDirection::Back};
  BeltConnections bc{{p, p, p}, {}};
  const BeltConnectionPoint q{{0, 0, 2}, BeltDirection::Left};
  // Builds a value holding n copies of q under "inputs" and nothing else, so `outputs` is left out
  // of both updates.
  auto inputs = [&](std::size_t n) {
    return Value::structure(
        {{"inputs", Value::sequence(Kind::List, std::vector<Value>(n, tw::reflect::to_dynamic(q)))}});
  };
  // Two elements applied to three overwrite the first two and leave the third, giving q, q, p; a
  // shorter list doesn't shorten the target. Five elements then overwrite those three and append
  // two.
  EXPECT_FALSE(tw::reflect::try_apply(bc, inputs(2)));
  EXPECT_EQ(bc.inputs, (std::vector<BeltConnectionPoint>{q, q, p}));
  EXPECT_FALSE(tw::reflect::try_apply(bc, inputs(5)));
  EXPECT_EQ(bc.inputs.size(), 5u);

  Tier1CoreCrafters crafters;
  crafters.sessions[SerializableClientId{1}] = sample_session();
  crafters.sessions[SerializableClientId{2}] = sample_session();
  const Value only_two = Value::structure({{"sessions", Value::map({{tw::reflect::to_dynamic(SerializableClientId{2}),
                                                                     tw::reflect::to_dynamic(sample_session())}})}});
  // The value holds client 2 alone, so the session of client 1 is removed instead of being kept as
  // a missing struct field would be.
  EXPECT_FALSE(tw::reflect::try_apply(crafters, only_two));
  ASSERT_EQ(crafters.sessions.size(), 1u);
  EXPECT_TRUE(crafters.sessions.count(SerializableClientId{2}));
}

// The inventory has its own apply function, which is expected to follow the general rules: unknown
// names are skipped, and a wrong kind is refused for the value as a whole and for `slots` itself.
TEST(ReflectedGameTypes, InventorySlotsApplyThroughReflection) {
  Inventory inv{{std::nullopt, ItemStack{ItemType::IronOre, 3}}};
  const Value five_screws = Value::tuple_variant(
      "Some", 1, {Value::structure({{"item", Value::unit_variant("Screws")}, {"quantity", Value::of(5u)}})});
  // Both slots change in opposite directions: slot 0 goes from empty to five screws, and slot 1
  // from three iron ore to empty. "None" given explicitly clears a slot, unlike a list that is too
  // short.
  EXPECT_FALSE(apply_reflected_inventory_slots(
      inv, Value::structure({{"other", Value::of(1u)},
                             {"slots", Value::sequence(Kind::List, {five_screws, Value::unit_variant("None")})}})));
  EXPECT_EQ(inv.slots, (std::vector<std::optional<ItemStack>>{ItemStack{ItemType::Screws, 5}, std::nullopt}));
  EXPECT_EQ(apply_reflected_inventory_slots(inv, Value::sequence(Kind::List, {})),
            ApplyError::kind_mismatch(Kind::List, Kind::Struct));
  // A bare number has the kind Opaque, so the error is about the `slots` field, which needs a
  // list, and not about the struct around it.
  EXPECT_EQ(apply_reflected_inventory_slots(inv, Value::structure({{"slots", Value::of(1u)}})),
            ApplyError::kind_mismatch(Kind::Opaque, Kind::List));
}

// Each value is encoded, compared with the exact JSON text, decoded from that text and encoded
// again. The last loop makes sure that no registered type with its own encoding is missing from
// the table.
TEST(ReflectedGameTypes, SerializableTypesEncodeToTheirOwnJsonAndBack) {
  LifterLevel1 lifting;
  lifting.stage = LifterStage::Lifting;
  lifting.progress = 0.5f;
  lifting.carried = ItemStack{ItemType::Screws, 2};
  Tier1CoreCrafters no_sessions;
  MekframeInventory bag{{{std::nullopt, ItemStack{ItemType::Bascrete, 3}}}};
  // The reference is a type and a pointer and owns nothing, so the values it points to are named
  // locals that live until the end of the test.
  struct Case {
    tw::reflect::ConstRef value;
    std::string json;
  };
  const PlayerDeletable pd;
  const MachineProduction mp{GivenRecipe::SmeltIronIngot};
  const BeltConnections bc{{{{1, 0, 0}, BeltDirection::Back}}, {}};
  const BeltInputBuffer in{ItemType::IronIngot, 12};
  const BeltOutputBuffer out;
  const BuildingRotation rot = BuildingRotation::Degrees90;
  const GasExtractor gx;
  const StraightBelt sb;
  const CurvedBelt cb;
  const LifterStage stage = LifterStage::Unloading;
  const LowererLevel1 lowerer;
  const NeedsBuildingMaterialFix fix;
  const PositionOffset off{1, -2, 3};
  const Building bld{BuildingType::BeltCurveLevel0Mirror, 1, 2, 3};
  const GridAnchor anchor{{4, 5, -6}};
  const Fabricator fab;
  const GivenRecipe recipe = GivenRecipe::HandcraftMekframe;
  const PowerProducer prod{100.0f, 25.5f, true, std::nullopt};
  const PowerConsumer cons{10.0f, true, false, std::nullopt};
  const PowerGridNode node{std::nullopt, 15.0f, 6.0f};
  const Mekframe mek{7, "Ada"};
  const NextMekframeId next{4};
  const NextMekframeIdSingleton single;
  const TutorialSingleton tutorial;
  const MekframeAnimationState walking = MekframeAnimationState::Walking;
  using tw::reflect::cref;
  // These encodings can differ from what reflection shows. Lifter and lowerer write the excluded
  // `carried`, and PowerGridNode writes `grid_id`, which producer and consumer leave out. Items,
  // recipes and building types are written as lower-case ids, the other enums by variant name.
  // GridAnchor becomes a bare array, NextMekframeId a bare number and a type without fields null.
  const Case cases[] = {
      {cref(pd), "null"},
      {cref(mp), R"({"selected_recipe_id":"smelt_iron_ingot"})"},
      {cref(no_sessions), R"({"sessions":{}})"},
      {cref(bc), R"({"inputs":[{"position":[1,0,0],"direction":"Back"}],"outputs":[]})"},
      {cref(in), R"({"item_type":"iron_ingot","quantity":12})"},
      {cref(out), R"({"item_type":null,"quantity":0})"},
      {cref(rot), R"("Degrees90")"},
      {cref(gx), "null"},
      {cref(sb), "null"},
      {cref(cb), "null"},
      {cref(stage), R"("Unloading")"},
      {cref(lifting),
       R"({"stage":"Lifting","progress":0.5,"carried":{"item":"screws","quantity":2},"time_in_stage":0.0})"},
      {cref(lowerer), R"({"stage":"Idle","progress":0.0,"carried":null,"time_in_stage":0.0})"},
      {cref(fix), "null"},
      {cref(off), R"({"x":1,"y":-2,"z":3})"},
      {cref(bld), R"({"kind":"belt_curve_level_0_mirror","width":1,"height":2,"depth":3})"},
      {cref(anchor), "[4,5,-6]"},
      {cref(fab), "null"},
      {cref(recipe), R"("handcraft_mekframe")"},
      {cref(prod), R"({"capacity_mw":100.0,"current_output_mw":25.5,"active":true})"},
      {cref(cons), R"({"demand_mw":10.0,"powered":true,"drawing":false})"},
      {cref(node), R"({"grid_id":null,"connection_range":15.0,"connection_height":6.0})"},
      {cref(mek), R"({"id":7,"name":"Ada"})"},
      {cref(bag), R"({"inner":{"slots":[null,{"item":"bascrete","quantity":3}]}})"},
      {cref(next), "4"},
      {cref(single), "null"},
      {cref(tutorial), "null"},
      {cref(walking), R"("Walking")"},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.type->path);
    auto j = tw::reflect::to_json(registry(), c.value);
    ASSERT_TRUE(j) << j.error().message;
    // The dumped text is compared, so the order of the keys and the spelling of numbers count too:
    // a whole float has to appear as 100.0 and not as 100.
    EXPECT_EQ(j->dump(), c.json);
    // Plain nlohmann::json sorts the keys of an object while parsing, unlike the ordered variant
    // aliased at the top. The decoder therefore sees them in alphabetical order and can't rely on
    // the order in which they were written.
    auto back = tw::reflect::from_json(registry(), *c.value.type, nlohmann::json::parse(c.json));
    ASSERT_TRUE(back) << back.error().message;
    // The decoded value sits in a box without a static type, so it is encoded once more and its
    // text compared, which works for every row without a typed comparison.
    EXPECT_EQ(tw::reflect::to_json(registry(), tw::reflect::ConstRef(back->type(), back->get()))->dump(), c.json);
    covered.insert(c.value.type->path);
  }
  // Every registered type with its own encoding is in the table.
  for (const auto& r : registry().all())
    if (r->serialize && r->type->root_name() == "tarnwright") {
      // A newly registered type with its own encoding fails here, with its path in the message,
      // until it gets a row in the table above.
      EXPECT_TRUE(covered.count(r->type->path)) << r->type->path;
    }

  // A dynamic copy of a carrying lifter has no "carried": written through the encoding, it carries nothing.
  EXPECT_EQ(tw::reflect::to_json(registry(), tw::reflect::to_dynamic(lifting))->dump(),
            R"({"stage":"Lifting","progress":0.5,"carried":null,"time_in_stage":0.0})");
}

// The editor link writes a field with the JSON it read there: an inventory slot of the encoded inventory names
// its item by the id, and the slot, reached by its position, takes that form back.
TEST(ReflectedGameTypes, AnInventorySlotIsWrittenInTheFormItIsRead) {
  MekframeInventory bag{{{ItemStack{ItemType::ZincOre, 5}, std::nullopt}}};
  const auto whole = tw::reflect::to_json(registry(), tw::reflect::cref(bag));
  ASSERT_TRUE(whole);
  // Takes a copy of slot 0 as JSON. The item appears as the id "zinc_ore" rather than the variant
  // name "ZincOre" that reflection uses, so it can't be applied without being decoded for its type
  // first.
  const json slot = (*whole)["inner"]["slots"][0];
  ASSERT_EQ(slot["item"], "zinc_ore");
  const tw::reflect::Ref root{&tw::reflect::type_info<MekframeInventory>(), &bag};
  // Walks from the bag through `inner` and `slots` to the element at index 1. The result points
  // into the bag, so applying to it changes the inventory directly.
  const tw::reflect::Ref second =
      tw::reflect::element_at(tw::reflect::field(tw::reflect::field(root, "inner"), "slots"), 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(tw::reflect::to_json(registry(), tw::reflect::ConstRef(second.type, second.ptr))->dump(), "null");
  // The slot's type steers the conversion: the id becomes an item of the enum and the object a
  // filled optional, the dynamic form that try_apply() accepts on the next lines.
  auto value = tw::reflect::value_from_json(registry(), *second.type, slot);
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_FALSE(tw::reflect::try_apply(second, *value));
  EXPECT_EQ(bag.inner.slots[1], (ItemStack{ItemType::ZincOre, 5}));
}

TEST(ReflectedGameTypes, ReadingRefusesWhatDoesNotFit) {
  // Returns "OK" or the error message, so the table below can hold both outcomes as text. The path
  // must be registered, as the pointer is used unchecked, and the text must be valid JSON, since
  // parse() throws otherwise.
  auto read = [](const std::string& path, const std::string& text) -> std::string {
    const auto* r = registry().get_by_path(path);
    auto b = tw::reflect::from_json(registry(), *r->type, nlohmann::json::parse(text));
    return b ? "OK" : b.error().message;
  };
  struct Case {
    std::string path, text, expected;
  };
  // Unknown keys and a different key order are accepted, and so is an integer for a float.
  // `grid_id` may be absent, and a lifter may lack everything, but the other power fields are
  // required. CurvedBelt refuses `{}` because its own encoding is null, while BeltFoot has no
  // encoding of its own and is read as a struct without fields.
  const Case cases[] = {
      {PW + "PowerConsumer", R"({"drawing":false,"powered":true,"demand_mw":1,"extra":[1]})", "OK"},
      {PW + "PowerConsumer", R"({"drawing":false,"demand_mw":1})", "missing field `powered`"},
      {PW + "PowerGridNode", R"({"connection_range":1,"connection_height":2})", "OK"},
      {PW + "PowerGridNode", R"({"connection_height":2})", "missing field `connection_range`"},
      {BM + "LifterLevel1", "{}", "OK"},
      {BM + "LifterLevel1", "[]", "OK"},
      {BM + "MachineProduction", "{}", "OK"},
      {BM + "PositionOffset", "[1, 2]", "invalid length 2, expected struct PositionOffset with 3 elements"},
      {BM + "CurvedBelt", "{}", "invalid type: map, expected unit struct CurvedBelt"},
      {BM + "GridAnchor", R"({"x":1})", "invalid type: map, expected a sequence of 3 i32 values"},
      {AN + "LifterLevel02MovingBone", R"({"amplitude":"high"})", "invalid type: string \"high\", expected f32"},
      {AN + "BeltFoot", "{}", "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.path, c.text), c.expected) << c.path << " " << c.text;
  const auto* mp = registry().get_by_path(BM + "MachineProduction");
  // Calls the type's own decoder directly instead of going through from_json() with the registry;
  // an absent recipe key has to leave the optional empty.
  auto empty = mp->serialize->from_json(nlohmann::json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->downcast<MachineProduction>()->selected_recipe_id.has_value());
  auto idle = tw::reflect::from_json(registry(), tw::reflect::type_info<LifterLevel1>(), nlohmann::json::object());
  EXPECT_EQ(*idle->downcast<LifterLevel1>(), LifterLevel1{});
}

// Looks at the intermediate form between a value and its text. There an identifier keeps its index
// and its id together, and either of them is enough to read it back.
TEST(ReflectedGameTypes, TypeRegistryContentOfTheIdentifiers) {
  // Serializing: a unit variant of the enumeration with its index and id.
  const auto* b = registry().get_by_path(BM + "Building");
  const Building bld{BuildingType::PowerPole, 1, 1, 1};
  // The entry takes an untyped pointer, so the caller has to pass an object of the type the entry
  // was looked up for.
  auto c = b->serialize->to_content(&bld);
  ASSERT_TRUE(c);
  // Field 0 is `kind`, stored as a pair of name and content. PowerPole has index 8 here just as in
  // the reflected variants, but its text is the id and not the variant name.
  const auto& kind = c->fields.at(0).second;
  EXPECT_EQ(kind.kind, tw::serial::Content::Kind::UnitVariant);
  EXPECT_EQ(kind.name, "BuildingType");
  EXPECT_EQ(kind.u, 8u);
  EXPECT_EQ(kind.text, "power_pole");
  // Deserializing through the registry's entry.
  const auto* recipe = registry().get_by_path("tarnwright::core_game::production::types::GivenRecipe");
  // Decodes one content value as a recipe and returns the variant's name, or the error message if
  // it was refused, so that the expectations below are plain text comparisons.
  auto from = [&](const tw::serial::Content& in) -> std::string {
    auto r = recipe->serialize->from_content(in);
    return r ? std::string(tw::reflect::to_dynamic(tw::reflect::ConstRef(r->type(), r->get())).variant)
             : r.error().message;
  };
  using K = tw::serial::Content::Kind;
  EXPECT_EQ(from(tw::serial::Content::string("handcraft_mekframe")), "HandcraftMekframe");
  // An integer is taken as the variant index, whether it is 16 or 32 bits wide. The enum has 21
  // variants, so 20 is the last valid index and 21 is refused by the next check.
  EXPECT_EQ(from(tw::serial::Content::unsigned_int(8, K::U16)), "HandcraftMekframe");
  EXPECT_EQ(from(tw::serial::Content::unsigned_int(21, K::U32)),
            "invalid value: integer `21`, expected variant index 0 <= i < 21");
  EXPECT_EQ(from(tw::serial::Content::seq({})), "invalid type: sequence, expected enum GivenRecipe");
  // Just the start of the message is looked for, so the test doesn't depend on whatever text
  // follows the unknown name.
  EXPECT_NE(from(tw::serial::Content::string("HandcraftIronIngot")).find("unknown variant `HandcraftIronIngot`"),
            std::string::npos);
}

}  // namespace
}  // namespace tarn
