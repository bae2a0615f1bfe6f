// Reflection built on the serialization descriptors: descriptions, dynamic copies, try-apply, from-reflect,
// equality, clone and the registry, on small types shaped like the game's.
#include "reflect/registry.hpp"

#include <unordered_map>

#include <gtest/gtest.h>

#include "reflect/json.hpp"
#include "replication/entity_serial.hpp"

namespace tw::serial {
// The grid vector as the game writes it (the tuple record "IVec3").
constexpr auto tw_describe(Tag<glm::ivec3>) {
  // Serialization treats the vector as a tuple, so it becomes a JSON array such as [1,2,3].
  // Reflection still sees a struct with the named fields x, y and z, which is why debug text
  // prints the names. The overload takes a Tag, so argument-dependent lookup finds it in this
  // namespace.
  return tuple_record<glm::ivec3>("IVec3", &glm::ivec3::x, &glm::ivec3::y, &glm::ivec3::z);
}
}  // namespace tw::serial

namespace rfx {

enum class Kindly : std::uint8_t { Alpha, Beta, Gamma };
// Reflection goes by the enumerator names. The lower-case strings are not accepted as variant
// names there: applying "gamma" fails as an unknown variant.
TW_ENUM_RENAMED(Kindly, (Alpha, "alpha"), (Beta, "beta"), (Gamma, "gamma"))
TW_REFLECT(Kindly, "fixture::kinds", 0)

struct Stack {
  Kindly item{};
  std::uint32_t quantity = 0;
  friend bool operator==(const Stack&, const Stack&) = default;
};
TW_RECORD(Stack, item, quantity)
TW_REFLECT(Stack, "fixture::kinds", 0)

struct Session {
  Kindly recipe{};
  float duration = 0;
  float elapsed = 0;
  std::vector<std::pair<Kindly, std::uint32_t>> consumed;
  friend bool operator==(const Session&, const Session&) = default;
};
TW_RECORD(Session, recipe, duration, elapsed, consumed)
TW_REFLECT(Session, "fixture::work", tw::reflect::kComponent | tw::reflect::kSerialize)

struct Lifter {
  float progress = 0;
  std::optional<Stack> carried;
  float time = 0;
  friend bool operator==(const Lifter&, const Lifter&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Lifter>) {
  using namespace tw::serial;
  // unreflected() takes carried out of the field list, so time has index 1, not 2. The name is
  // still recorded as excluded, which makes clone refuse the type, while from-reflect leaves the
  // member at its default.
  return record<Lifter>("Lifter", field("progress", &Lifter::progress),
                        field("carried", &Lifter::carried).unreflected(), field("time", &Lifter::time));
}
TW_REFLECT(Lifter, "fixture::work", tw::reflect::kComponent)

struct Anchor {
  glm::ivec3 cell{0};
  friend bool operator==(const Anchor&, const Anchor&) = default;
};
// The wrapper is encoded as its inner value alone, without the name cell. In reflection it is a
// tuple struct with one field.
TW_WRAPPER(Anchor, cell)
TW_REFLECT(Anchor, "fixture::work", tw::reflect::kComponent | tw::reflect::kSerialize)

struct Marker {};
TW_UNIT_RECORD(Marker)
TW_REFLECT(Marker, "fixture::work", tw::reflect::kComponent)

struct Bone {
  // Range and amplitude have non-zero defaults, so the tests can tell a field that kept its
  // default from one that was zeroed.
  std::uint32_t range = 1;
  float amplitude = 1.6f;
  bool initialized = false;
};
TW_RECORD(Bone, range, amplitude, initialized)
TW_REFLECT(Bone, "fixture::work",
           tw::reflect::kComponent | tw::reflect::kDefault | tw::reflect::kFromReflectKeepsDefaults)

struct Crafters {
  std::unordered_map<std::uint64_t, Session> sessions;
  friend bool operator==(const Crafters&, const Crafters&) = default;
};
TW_RECORD(Crafters, sessions)
TW_REFLECT(Crafters, "fixture::work", 0)

// A record that names other entities, as a power grid names its nodes.
struct Linked {
  std::vector<tw::ecs::Entity> nodes;
  bool tripped = false;
  friend bool operator==(const Linked&, const Linked&) = default;
};
TW_RECORD(Linked, nodes, tripped)
TW_REFLECT(Linked, "fixture::work", tw::reflect::kComponent)

// An app state: its registration reads the world's State<Phase>.
enum class Phase : std::uint8_t { Idle, Running };
TW_ENUM(Phase, Idle, Running)
TW_REFLECT(Phase, "fixture::flow", tw::reflect::kState)

TW_REFLECT_REGISTER(Kindly)
TW_REFLECT_REGISTER(Phase)
TW_REFLECT_REGISTER(Stack)
TW_REFLECT_REGISTER(Session)
TW_REFLECT_REGISTER(Lifter)
TW_REFLECT_REGISTER(Anchor)
TW_REFLECT_REGISTER(Marker)
TW_REFLECT_REGISTER(Bone)
TW_REFLECT_REGISTER(Crafters)
TW_REFLECT_REGISTER(Linked)

}  // namespace rfx

namespace {

using namespace tw::reflect;
using rfx::Kindly;

// Value::of takes the type from its argument, so the parameter types here pin f32 and u32.
// Value::of(2.0) would hold an f64, which neither equals nor applies to a float field.
Value f32(float v) { return Value::of(v); }
Value u32(std::uint32_t v) { return Value::of(v); }

rfx::Session sample_session() { return {Kindly::Beta, 2.0f, 1.5f, {{Kindly::Alpha, 3}, {Kindly::Gamma, 1}}}; }

TEST(ReflectTypeInfo, DescriptionsFollowTheDescriptors) {
  // Held by reference because the last check compares addresses: repeated calls must return the
  // same object, and values point to it as their type.
  const TypeInfo& s = type_info<rfx::Session>();
  EXPECT_EQ(s.path, "fixture::work::Session");
  EXPECT_EQ(s.type_name(), "Session");
  EXPECT_EQ(s.root_name(), "fixture");
  EXPECT_EQ(s.module_path(), "fixture::work");
  ASSERT_EQ(s.fields.size(), 4u);
  EXPECT_EQ(s.fields[3].name, "consumed");
  EXPECT_EQ(s.fields[3].type().path, "std::vector<(fixture::kinds::Kindly, u32)>");
  EXPECT_EQ(s.fields[3].type().kind, Kind::List);

  const TypeInfo& l = type_info<rfx::Lifter>();
  ASSERT_EQ(l.fields.size(), 2u);
  EXPECT_EQ(l.fields[1].name, "time");
  EXPECT_EQ(l.excluded, "carried");

  const TypeInfo& a = type_info<rfx::Anchor>();
  EXPECT_EQ(a.kind, Kind::TupleStruct);
  EXPECT_EQ(a.fields[0].type().path, "glm::ivec3");
  EXPECT_EQ(a.fields[0].type().kind, Kind::Struct);
  EXPECT_EQ(type_info<rfx::Marker>().fields.size(), 0u);
  EXPECT_EQ(type_info<rfx::Kindly>().variants, (std::vector<std::string_view>{"Alpha", "Beta", "Gamma"}));
  // An optional is described as an enum with the variants None and Some, so the enum rules for
  // applying, hashing and printing also cover it.
  EXPECT_EQ(type_info<std::optional<rfx::Stack>>().variants, (std::vector<std::string_view>{"None", "Some"}));
  EXPECT_EQ(&type_info<rfx::Session>(), &s);  // built once
}

TEST(ReflectStruct, DynamicCopyAndApplyBack) {
  const rfx::Session s = sample_session();
  const Value v = to_dynamic(s);
  EXPECT_EQ(v.type, &type_info<rfx::Session>());
  // Names and items run in parallel: items[i] is the value of the field called names[i]. Code that
  // edits one must edit the other.
  EXPECT_EQ(v.names, (std::vector<std::string>{"recipe", "duration", "elapsed", "consumed"}));
  EXPECT_EQ(v.items[0].variant, "Beta");

  rfx::Session t;
  t.consumed = {{Kindly::Gamma, 9}};
  // try_apply returns an error on failure and nothing on success, so EXPECT_FALSE means that it
  // worked. Here the existing element {Gamma, 9} is overwritten with {Alpha, 3}, and {Gamma, 1} is
  // appended.
  EXPECT_FALSE(try_apply(t, v));
  EXPECT_EQ(t, s);

  // A longer list keeps its extra elements: apply never removes.
  rfx::Session longer = sample_session();
  longer.consumed.push_back({Kindly::Beta, 7});
  EXPECT_FALSE(try_apply(longer, v));
  EXPECT_EQ(longer.consumed.size(), 3u);
  EXPECT_EQ(reflect_eq(to_dynamic(longer), v), false);
}

TEST(ReflectStruct, TryApplyFieldByField) {
  rfx::Session t = sample_session();
  // Only the named field changes; unknown names (also in another letter case) are skipped.
  EXPECT_FALSE(try_apply(t, Value::structure({{"elapsed", f32(0)}, {"ELAPSED", f32(9)}, {"nope", u32(1)}})));
  EXPECT_EQ(t.elapsed, 0.0f);
  EXPECT_EQ(t.duration, 2.0f);

  // No number is converted into another number type; fields named before the failure are already applied.
  t = sample_session();
  auto err = try_apply(
      t, Value::structure({{"elapsed", f32(4)}, {"duration", u32(3)}, {"recipe", Value::unit_variant("Gamma")}}));
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, ApplyError::type_mismatch("u32", "f32"));
  // There is no rollback. Fields apply in the order given: elapsed becomes 4, duration fails
  // because it got a u32, and recipe is not reached and stays Beta. A caller that needs all or
  // nothing has to apply to a copy.
  EXPECT_EQ(t.elapsed, 4.0f);
  EXPECT_EQ(t.duration, 2.0f);
  EXPECT_EQ(t.recipe, Kindly::Beta);

  struct Case {
    const char* what;
    Value v;
    Kind kind;
  };
  const Case cases[] = {
      {"tuple", Value::sequence(Kind::Tuple, {}), Kind::Tuple},
      {"list", Value::sequence(Kind::List, {}), Kind::List},
      {"enum", Value::unit_variant("Alpha"), Kind::Enum},
  };
  for (const auto& c : cases) {
    // The error names the kind of the supplied value first and the kind of the target second. A
    // mismatch at the top level is reported even when the value is empty.
    EXPECT_EQ(try_apply(t, c.v), ApplyError::kind_mismatch(c.kind, Kind::Struct)) << c.what;
    rfx::Anchor a;
    EXPECT_EQ(try_apply(a, c.v), ApplyError::kind_mismatch(c.kind, Kind::TupleStruct)) << c.what;
  }
  // An excluded field is not found by name.
  rfx::Lifter l{0.5f, rfx::Stack{Kindly::Alpha, 2}, 1.0f};
  // The name of an excluded field is skipped like an unknown one, so the call reports success and
  // the stack stays in place.
  EXPECT_FALSE(try_apply(l, Value::structure({{"carried", Value::unit_variant("None")}})));
  EXPECT_TRUE(l.carried.has_value());
  EXPECT_FALSE(field(ref(l), "carried"));
}

TEST(ReflectStruct, ListsAndMapsApplyByPositionAndKey) {
  rfx::Session t = sample_session();
  t.consumed = {{Kindly::Alpha, 1}, {Kindly::Alpha, 1}, {Kindly::Alpha, 1}};
  // A pair is reflected as a tuple, so each list element has to be built with Kind::Tuple to
  // match.
  auto pair = [](Kindly k, std::uint32_t n) { return Value::sequence(Kind::Tuple, {to_dynamic(k), u32(n)}); };
  EXPECT_FALSE(try_apply(
      t,
      Value::structure({{"consumed", Value::sequence(Kind::List, {pair(Kindly::Beta, 5), pair(Kindly::Gamma, 6)})}})));
  EXPECT_EQ(t.consumed,
            (std::vector<std::pair<Kindly, std::uint32_t>>{{Kindly::Beta, 5}, {Kindly::Gamma, 6}, {Kindly::Alpha, 1}}));
  // An element past the end that does not convert stops the program; one inside fails like any field.
  const Value p = pair(Kindly::Beta, 1);
  EXPECT_THROW(try_apply(t, Value::structure({{"consumed", Value::sequence(Kind::List, {p, p, p, u32(4)})}})),
               ReflectPanic);
  // Index 0 exists in t, so the bad element is applied to it and gives an ordinary error. In the
  // call above, the three valid pairs fill indexes 0 to 2 and the u32 at index 3 would have to be
  // appended. A plain number has the kind Opaque.
  EXPECT_EQ(try_apply(t, Value::structure({{"consumed", Value::sequence(Kind::List, {u32(4)})}})),
            ApplyError::kind_mismatch(Kind::Opaque, Kind::Tuple));

  rfx::Crafters c;
  c.sessions[1] = sample_session();
  c.sessions[2] = sample_session();
  rfx::Session changed = sample_session();
  changed.elapsed = 0.25f;
  const Value only_two =
      Value::structure({{"sessions", Value::map({{Value::of<std::uint64_t>(2), to_dynamic(changed)},
                                                 {Value::of<std::uint64_t>(3), to_dynamic(changed)}})}});
  // Maps differ from lists here: keys that the applied value lacks are removed. Starting from keys
  // 1 and 2, applying 2 and 3 leaves 2 and 3.
  EXPECT_FALSE(try_apply(c, only_two));
  ASSERT_EQ(c.sessions.size(), 2u);  // key 1 is gone, key 3 inserted
  EXPECT_EQ(c.sessions.at(2).elapsed, 0.25f);
  EXPECT_EQ(c.sessions.at(3), changed);
}

TEST(ReflectStruct, EqualityCloneFromReflectAndSet) {
  const rfx::Session s = sample_session();
  Value v = to_dynamic(s);
  EXPECT_EQ(reflect_eq(to_dynamic(s), v), true);
  Value fewer = v;
  fewer.names.pop_back();
  fewer.items.pop_back();
  EXPECT_EQ(reflect_eq(to_dynamic(s), fewer), false);
  Value more = v;
  more.names.push_back("extra");
  more.items.push_back(u32(1));
  EXPECT_EQ(reflect_eq(to_dynamic(s), more), false);
  Value other_number = v;
  // The number is still 2, but equality also looks at the type, so an f64 in place of an f32 makes
  // the whole struct unequal.
  other_number.items[1] = Value::of(2.0);  // f64, not f32
  EXPECT_EQ(reflect_eq(to_dynamic(s), other_number), false);
  EXPECT_FALSE(reflect_hash(v).has_value());

  auto c = clone(cref(s));
  ASSERT_TRUE(std::holds_alternative<Box>(c));
  EXPECT_EQ(*std::get<Box>(c).downcast<rfx::Session>(), s);
  // Clone yields either a Box or a CloneError. The excluded field blocks the clone even though it
  // is empty here, and the error names both the field and the type that owns it.
  auto lc = clone(cref(rfx::Lifter{}));
  ASSERT_TRUE(std::holds_alternative<CloneError>(lc));
  EXPECT_EQ(std::get<CloneError>(lc), (CloneError{"carried", std::nullopt, "fixture::work::Lifter"}));

  // From-reflect: every reflected field must be there; excluded ones take their defaults.
  EXPECT_EQ(from_reflect<rfx::Session>(v), s);
  EXPECT_FALSE(from_reflect<rfx::Session>(fewer));
  // Leaving out carried is fine because it is not a reflected field. Leaving out progress or time
  // would make the conversion fail, as the missing consumed does for Session above.
  const auto l = from_reflect<rfx::Lifter>(Value::structure({{"progress", f32(0.5f)}, {"time", f32(1)}}));
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->carried.has_value());
  // A marker comes from any struct, never from a tuple struct.
  EXPECT_TRUE(from_reflect<rfx::Marker>(v));
  EXPECT_FALSE(from_reflect<rfx::Marker>(Value::tuple_struct({})));
  // Types that keep defaults: missing or mismatching fields stay at T{}.
  const auto b =
      from_reflect<rfx::Bone>(Value::structure({{"amplitude", Value::of(1.0)}, {"initialized", Value::of(true)}}));
  // The amplitude was given as an f64, so it does not fit and stays 1.6. The range was missing and
  // stays 1, while initialized had the right type and was taken over.
  ASSERT_TRUE(b);
  EXPECT_EQ(b->range, 1u);
  EXPECT_EQ(b->amplitude, 1.6f);
  EXPECT_TRUE(b->initialized);
  // Keeping defaults is about fields. A value of the wrong kind still gives no result.
  EXPECT_FALSE(from_reflect<rfx::Bone>(Value::sequence(Kind::List, {})));

  rfx::Session target;
  // set returns nothing when it stores the value. On a type mismatch it hands the box back, so the
  // caller still has the rejected value, as the Marker case below shows.
  EXPECT_FALSE(set(ref(target), Box::make(s)).has_value());
  EXPECT_EQ(target, s);
  auto back = set(ref(target), Box::make(rfx::Marker{}));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->downcast<rfx::Marker>());
}

TEST(ReflectEnum, VariantsByNameAndIndex) {
  Kindly k = Kindly::Alpha;
  EXPECT_FALSE(try_apply(k, Value::unit_variant("Gamma")));
  EXPECT_EQ(k, Kindly::Gamma);
  EXPECT_EQ(try_apply(k, Value::unit_variant("gamma")), ApplyError::unknown_variant("fixture::kinds::Kindly", "gamma"));
  EXPECT_EQ(k, Kindly::Gamma);
  EXPECT_EQ(try_apply(k, Value::structure({})), ApplyError::kind_mismatch(Kind::Struct, Kind::Enum));
  const Value d = to_dynamic(Kindly::Beta);
  EXPECT_EQ(d.variant_index, 1u);
  EXPECT_EQ(variant_path(d), "fixture::kinds::Kindly::Beta");
  EXPECT_EQ(debug_text(d), "Beta");
  EXPECT_EQ(reflect_eq(d, Value::unit_variant("Beta")), true);
  // The same name and index are not enough: a unit variant and a tuple variant differ even when
  // the tuple holds no fields.
  EXPECT_EQ(reflect_eq(d, Value::tuple_variant("Beta", 1, {})), false);
  EXPECT_TRUE(reflect_hash(d).has_value());
  EXPECT_EQ(reflect_hash(d), reflect_hash(to_dynamic(Kindly::Beta)));
  EXPECT_FALSE(from_reflect<Kindly>(u32(1)));
  // From-reflect gives an empty result when the value is not an enum, but panics on an enum value
  // whose variant name is unknown. try_apply reports that same case as an error instead.
  EXPECT_THROW(from_reflect<Kindly>(Value::unit_variant("Delta")), ReflectPanic);
}

TEST(ReflectEnum, OptionalValues) {
  std::optional<rfx::Stack> slot;
  // Some needs its payload. The missing field is named ".0" because variant fields here are
  // addressed by position.
  EXPECT_EQ(try_apply(slot, Value::tuple_variant("Some", 1, {})), ApplyError::missing_variant_field("Some", ".0"));
  const Value stack5 = Value::structure({{"item", Value::unit_variant("Alpha")}, {"quantity", u32(5)}});
  EXPECT_FALSE(try_apply(slot, Value::tuple_variant("Some", 1, {stack5})));
  EXPECT_EQ(slot, (rfx::Stack{Kindly::Alpha, 5}));
  // The slot already holds a stack, so the payload is applied to it as a patch: quantity becomes 7
  // and item keeps Alpha.
  EXPECT_FALSE(try_apply(slot, Value::tuple_variant("Some", 1, {Value::structure({{"quantity", u32(7)}})})));
  EXPECT_EQ(slot, (rfx::Stack{Kindly::Alpha, 7}));
  EXPECT_EQ(try_apply(slot, Value::tuple_variant("Some", 1, {u32(7)})),
            ApplyError::kind_mismatch(Kind::Opaque, Kind::Struct));
  EXPECT_FALSE(try_apply(slot, Value::unit_variant("None")));
  EXPECT_FALSE(slot);
  // From None there is no stack to patch, so the payload must be complete enough to build one.
  // With quantity missing it is refused, and the slot stays empty.
  EXPECT_EQ(
      try_apply(slot, Value::tuple_variant("Some", 1, {Value::structure({{"item", Value::unit_variant("Alpha")}})})),
      ApplyError::type_mismatch("tw::reflect::DynamicStruct", "fixture::kinds::Stack"));
  EXPECT_FALSE(slot);

  const Value none = to_dynamic(slot);
  EXPECT_EQ(none.field_count(), 0u);
  EXPECT_EQ(none.variant_kind, VariantKind::Unit);
  EXPECT_TRUE(reflect_hash(none).has_value());
  const Value some = to_dynamic(std::optional<rfx::Stack>(rfx::Stack{Kindly::Beta, 1}));
  EXPECT_EQ(some.field_count(), 1u);
  EXPECT_EQ(some.variant_index, 1u);
  // An index past the last field gives null, so callers can probe without checking field_count
  // first.
  EXPECT_EQ(some.field_at(1), nullptr);
  EXPECT_FALSE(reflect_hash(some).has_value());  // a struct inside has no hash
  EXPECT_EQ(debug_text(some), "Some(fixture::kinds::Stack { item: Beta, quantity: 1 })");
  // The value an optional holds is reached through it; an empty one, or a value that is no optional, has none.
  std::optional<rfx::Stack> held(rfx::Stack{Kindly::Beta, 1});
  // The result points into the storage of held and is no copy, so it is valid only as long as the
  // optional keeps its value.
  const Ref inside = contained(Ref{&type_info<std::optional<rfx::Stack>>(), &held});
  EXPECT_EQ(inside.ptr, &*held);
  EXPECT_EQ(inside.type, &type_info<rfx::Stack>());
  EXPECT_FALSE(contained(Ref{&type_info<std::optional<rfx::Stack>>(), &slot}));
  EXPECT_FALSE(contained(Ref{&type_info<rfx::Stack>(), &*held}));
  // Two optionals are nested here: the outer one says whether the conversion worked, the inner one
  // is the converted value. None converts successfully to an empty inner optional, while a u32
  // fails at the outer level.
  const auto empty = from_reflect<std::optional<rfx::Stack>>(Value::unit_variant("None"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->has_value());
  EXPECT_FALSE(from_reflect<std::optional<rfx::Stack>>(u32(3)));
}

TEST(ReflectDebug, TextsOfEachKind) {
  // A unit struct prints as its bare path, a tuple struct uses parentheses and a struct uses
  // braces with field names. Excluded fields do not appear, and whole floats keep their ".0".
  EXPECT_EQ(debug_text(to_dynamic(rfx::Marker{})), "fixture::work::Marker");
  EXPECT_EQ(debug_text(to_dynamic(rfx::Anchor{{1, -2, 3}})), "fixture::work::Anchor(glm::ivec3 { x: 1, y: -2, z: 3 })");
  EXPECT_EQ(debug_text(to_dynamic(rfx::Lifter{0.5f, {}, 0})), "fixture::work::Lifter { progress: 0.5, time: 0.0 }");
}

TEST(ReflectRegistry, RegistersFieldTypesAndFindsByPath) {
  TypeRegistry r;
  r.register_startup_types();
  const Registration* s = r.get_by_path("fixture::work::Session");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->component && s->serialize);
  EXPECT_FALSE(s->make_default);
  EXPECT_EQ(r.get_by_short_path("Session"), s);
  // Neither float nor the vector of pairs is registered by name in this test program. They get in
  // as the field types of registered records.
  EXPECT_TRUE(r.get<float>());
  EXPECT_TRUE(r.get_by_path("std::vector<(fixture::kinds::Kindly, u32)>"));
  EXPECT_EQ(r.get_component(tw::ecs::type_id<rfx::Lifter>()), r.get<rfx::Lifter>());
  const std::size_t n = r.all().size();
  // Registering a type again adds nothing, so the number of entries stays the same.
  r.register_type<rfx::Session>();
  EXPECT_EQ(r.all().size(), n);
  // The factory exists because Bone carries kDefault. Session lacks that flag, so its make_default
  // is empty and has to be checked before a call.
  ASSERT_TRUE(r.get<rfx::Bone>()->make_default);
  EXPECT_EQ(r.get<rfx::Bone>()->make_default().downcast<rfx::Bone>()->amplitude, 1.6f);
}

TEST(ReflectRegistry, AStateReadsItsStateResourceByName) {
  TypeRegistry r;
  r.register_startup_types();
  const Registration* phase = r.get_resource("tw::app::State<fixture::flow::Phase>");
  ASSERT_TRUE(phase);
  EXPECT_EQ(phase, r.get<rfx::Phase>());
  EXPECT_FALSE(phase->component);
  // Only states read as resources, and only under the state resource's name.
  EXPECT_FALSE(r.get<rfx::Kindly>()->resource);
  EXPECT_FALSE(r.get_resource("fixture::flow::Phase"));

  tw::ecs::World w;
  // A world without the state resource gives an empty reference, so a reader must test the result
  // before using it.
  EXPECT_FALSE(phase->resource->get(w));
  w.insert_resource(tw::app::State<rfx::Phase>(rfx::Phase::Running));
  ASSERT_TRUE(phase->resource->get(w));
  // The reference leads to the phase inside the state resource, not to the State wrapper, so the
  // JSON is the plain variant name.
  auto j = to_json(r, phase->resource->get(w));
  ASSERT_TRUE(j);
  EXPECT_EQ(*j, "Running");
}

TEST(ReflectJson, OwnEncodingOrStructure) {
  TypeRegistry r;
  r.register_startup_types();
  auto anchor = to_json(r, cref(rfx::Anchor{{1, 2, 3}}));
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->dump(), "[1,2,3]");
  // Marker and Lifter lack kSerialize, so their JSON is built from the reflected fields. That is
  // why the stack held by the Lifter below is absent from its output, whereas Anchor above uses
  // its own array encoding.
  EXPECT_EQ(to_json(r, cref(rfx::Marker{}))->dump(), "{}");
  EXPECT_EQ(to_json(r, cref(rfx::Lifter{0.5f, rfx::Stack{}, 2}))->dump(), "{\"progress\":0.5,\"time\":2.0}");
  // A dynamic copy goes through the type's own encoding as well.
  EXPECT_EQ(to_json(r, to_dynamic(sample_session()))->dump(), to_json(r, cref(sample_session()))->dump());

  // JSON is looser about numbers than applying a Value: the integer 1 is read into a float field.
  // The absent initialized is accepted because Bone keeps defaults.
  auto bone = from_json(r, type_info<rfx::Bone>(), nlohmann::json::parse(R"({"amplitude": 1, "range": 2})"));
  ASSERT_TRUE(bone) << bone.error().message;
  EXPECT_EQ(bone->downcast<rfx::Bone>()->amplitude, 1.0f);
  EXPECT_EQ(bone->downcast<rfx::Bone>()->range, 2u);
  // Bone tolerates missing fields, so the failure comes from the unknown name. try_apply would
  // skip such a name.
  EXPECT_FALSE(from_json(r, type_info<rfx::Bone>(), nlohmann::json::parse(R"({"amplitudes": 1})")));
  EXPECT_TRUE(from_json(r, type_info<rfx::Marker>(), nlohmann::json::object()));
  EXPECT_FALSE(from_json(r, type_info<rfx::Marker>(), nlohmann::json::array()));
  auto a = from_json(r, type_info<rfx::Anchor>(), nlohmann::json::parse("[4,5,6]"));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a->downcast<rfx::Anchor>(), (rfx::Anchor{{4, 5, 6}}));
}

// Entities are written as their bits, the way tools name them, and read back only as bits naming an entity.
TEST(ReflectJson, EntitiesAreTheirBits) {
  TypeRegistry r;
  r.register_startup_types();
  // The second entity has index and generation zero, so the round trip also covers an entity made
  // of zeros.
  const rfx::Linked grid{{tw::ecs::Entity(5, 1), tw::ecs::Entity(0, 0)}, true};
  const auto written = to_json(r, cref(grid));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->dump(), "{\"nodes\":[" + std::to_string(grid.nodes[0].to_bits()) + "," +
                                 std::to_string(grid.nodes[1].to_bits()) + "],\"tripped\":true}");
  // Reading starts from the dumped text, so the bits must survive being written out and parsed
  // again as JSON numbers.
  auto read = from_json(r, type_info<rfx::Linked>(), nlohmann::json::parse(written->dump()));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read->downcast<rfx::Linked>(), grid);
  // Refused in turn are a negative number, a string, an integer whose bits name no entity, and a
  // fraction.
  for (const char* bad : {R"({"nodes":[-1],"tripped":false})", R"({"nodes":["5v1"],"tripped":false})",
                          R"({"nodes":[4294967296],"tripped":false})", R"({"nodes":[1.5],"tripped":false})"})
    EXPECT_FALSE(from_json(r, type_info<rfx::Linked>(), nlohmann::json::parse(bad))) << bad;
}

}  // namespace
