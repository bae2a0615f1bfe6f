// The view-material swap over the view modes, the saturation switch and the lens settings, without a GPU.
#include <gtest/gtest.h>

#include <chrono>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/camera_settings.hpp"
#include "core_game/global_view_modes/view_colors.hpp"
#include "core_game/global_view_modes/view_materials.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/global_view_modes/view_passes.hpp"
#include "core_game/power/components.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "game_state.hpp"

namespace tarn {
namespace {

using tw::ecs::ChildOf;
using tw::ecs::Entity;
using tw::render::Id;
using tw::render::Material;
using tw::render::Materials;
using tw::render::MeshMaterial3d;
using tw::render::StandardMaterial;

// The fabricator has a body mesh, an arm below the body and a mesh with a custom material. The
// core has telemetry but no consumer, and the wire runs from the fabricator to a pole on the grid.
// Each mesh starts with its own material, so a restore that mixed up two meshes would show as a
// wrong handle.
struct ViewMaterialsTest : ::testing::Test {
  tw::app::App app;
  Entity fabricator{}, fab_body{}, fab_arm{}, fab_custom{}, core{}, core_mesh{}, wire{}, grid{}, camera{};
  Id<Material> body_mat, arm_mat, custom_mat, core_mat, wire_mat;

  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{}, ViewMaterialsPlugin{}, ViewModeMaskPlugin{}, MaskRenderPhasePlugin{},
                    MekframeLensPlugin{}, SelectiveSaturationPlugin{});
    auto& w = app.world();
    auto& store = w.resource_mut<Materials>();
    // The power test compares these values one by one with the view copy. All of them carry over
    // except fog_enabled, which is false here and true in the copy.
    StandardMaterial body;
    body.base_color = {0.5f, 0.4f, 0.3f, 1.0f};
    body.perceptual_roughness = 0.8f;
    body.metallic = 0.3f;
    body.alpha_mode = tw::render::AlphaMode::Mask;
    body.alpha_cutoff = 0.3f;
    body.double_sided = true;
    body.fog_enabled = false;
    body_mat = store.add(body);
    arm_mat = store.add(StandardMaterial{});
    core_mat = store.add(StandardMaterial{});
    wire_mat = store.add(StandardMaterial{});
    // This one is not a standard material, so the views have to leave its mesh alone even though
    // it hangs under a converted building.
    tw::render::CustomMaterial belt;
    belt.fragment_shader = "shaders/belt_surface.glsl";
    custom_mat = store.add(belt);

    fabricator = w.spawn(Building{BuildingType::Fabricator, 2, 2, 2}, PowerConsumer{10.0f, true, true},
                         ProductionTelemetry{}, BuildingCycle{}, MachineProduction{})
                     .id();
    fab_body = w.spawn(MeshMaterial3d{body_mat}, ChildOf{fabricator}).id();
    fab_arm = w.spawn(MeshMaterial3d{arm_mat}, ChildOf{fab_body}).id();  // a grandchild
    fab_custom = w.spawn(MeshMaterial3d{custom_mat}, ChildOf{fabricator}).id();
    core = w.spawn(Building{BuildingType::Tier1Core, 3, 3, 3}, ProductionTelemetry{}).id();
    core_mesh = w.spawn(MeshMaterial3d{core_mat}, ChildOf{core}).id();
    grid = w.spawn(PowerGridMarker{}, PowerGrid{{}, std::nullopt, 100.0f, 10.0f, 10.0f, false}).id();
    // The wire names the pole and the pole's node names the grid; that chain is how the wire's
    // tint can follow the grid's state.
    const Entity pole = w.spawn(PowerGridNode{grid, 15.0f, 6.0f}).id();
    wire = w.spawn(PowerWire{fabricator, pole, true}, MeshMaterial3d{wire_mat}).id();
    camera = w.spawn(GlobalCamera{}, tw::render::Camera3d{}).id();
    // One frame runs before a test changes anything, so the tests start from systems that have
    // already run in the normal view.
    step();
  }
  void step() { app.update(std::chrono::milliseconds(16)); }
  void set_mode(GlobalViewMode m) {
    app.world().resource_mut<GlobalViewModeState>().current = m;
    step();
  }
  Id<Material> material_of(Entity e) { return app.world().get<MeshMaterial3d>(e)->material; }
  // The handle must exist in the store, since the result is dereferenced without a check. The test
  // with the missing material compares handles instead.
  const Material& mat(Entity e) { return *app.world().resource<Materials>().get(material_of(e)); }
  ViewMaterialKind kind(Entity e) { return view_material_kind(app.world().resource<Materials>(), material_of(e)); }
  // The first extension vector holds the tint in linear space, so expected sRGB colours go through
  // srgb_to_linear first. It is meant for meshes that hold a view material.
  glm::vec4 tint(Entity e) { return mat(e).extended.extension[0]; }
  bool highlighted(Entity e) { return app.world().has<ViewModeHighlighted>(e); }
  const OriginalMaterialStorage& storage() { return app.world().resource<OriginalMaterialStorage>(); }
};

void expect_vec_near(glm::vec4 a, glm::vec4 b, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << what << " channel " << i;
}

TEST_F(ViewMaterialsTest, PowerViewConvertsConsumersAndWiresAndRestoresTheExactOriginals) {
  set_mode(GlobalViewMode::Power);
  EXPECT_EQ(kind(fab_body), ViewMaterialKind::PowerView);
  EXPECT_EQ(kind(fab_arm), ViewMaterialKind::PowerView) << "descendants are converted too";
  EXPECT_EQ(material_of(fab_custom), custom_mat) << "only standard materials are replaced";
  EXPECT_FALSE(highlighted(fab_custom));
  EXPECT_EQ(material_of(core_mesh), core_mat) << "a building without a consumer keeps its look";
  EXPECT_EQ(kind(wire), ViewMaterialKind::PowerView);
  EXPECT_TRUE(highlighted(fab_body) && highlighted(fab_arm) && highlighted(wire));
  EXPECT_NE(material_of(fab_body), material_of(fab_arm)) << "every mesh gets its own material";

  // The copy: unlit, values of the source, tint in linear space.
  const StandardMaterial& b = mat(fab_body).extended.base;
  EXPECT_TRUE(b.unlit);
  EXPECT_EQ(b.base_color, glm::vec4(0.5f, 0.4f, 0.3f, 1.0f));
  EXPECT_EQ(b.alpha_mode, tw::render::AlphaMode::Mask);
  EXPECT_EQ(b.alpha_cutoff, 0.3f);
  EXPECT_EQ(b.perceptual_roughness, 0.8f);
  EXPECT_EQ(b.metallic, 0.3f);
  EXPECT_TRUE(b.double_sided);
  EXPECT_TRUE(b.fog_enabled) << "fog is not copied";
  expect_vec_near(tint(fab_body), srgb_to_linear(kPoweredColor), "powered tint");
  expect_vec_near(tint(wire), srgb_to_linear(kPoweredColor), "wire of a powered grid");
  const StandardMaterial& wb = mat(wire).extended.base;
  EXPECT_EQ(wb.base_color, srgb_to_linear(kPoweredColor));
  EXPECT_EQ(glm::vec4(wb.emissive, 1.0f), srgb_to_linear(kPoweredColor));

  // The two entries are the body and the arm. The custom mesh and the core were not converted and
  // so have none, and the wire is kept in a map of its own.
  EXPECT_EQ(storage().building_materials.size(), 2u);
  EXPECT_EQ(storage().building_materials.at(fab_body), body_mat);
  EXPECT_EQ(storage().wire_materials.at(wire), wire_mat);
  EXPECT_TRUE(app.world().has<SelectiveSaturationSettings>(camera));
  // A world factor of 0 turns everything outside the mask grey, and a highlight factor of 1 leaves
  // the marked meshes as they are.
  EXPECT_EQ(*app.world().get<SelectiveSaturationSettings>(camera), (SelectiveSaturationSettings{0.0f, 1.0f}));

  // Power state changes follow while the view shows.
  app.world().get_mut<PowerConsumer>(fabricator)->powered = false;
  // The two changes reach different meshes: body and arm follow the consumer's flag, the wire
  // follows its grid. Both must arrive within one frame, without leaving the view.
  app.world().get_mut<PowerGrid>(grid)->tripped = true;
  step();
  expect_vec_near(tint(fab_body), srgb_to_linear(kUnpoweredColor), "consumer lost power");
  expect_vec_near(tint(fab_arm), srgb_to_linear(kUnpoweredColor), "consumer lost power (arm)");
  expect_vec_near(tint(wire), srgb_to_linear(kUnpoweredColor), "tripped grid");
  // The live update writes only the tint of the wire. Its base colour was set at conversion and
  // stays at the powered colour even though the grid has tripped.
  EXPECT_EQ(mat(wire).extended.base.base_color, srgb_to_linear(kPoweredColor)) << "wire base keeps its first colour";

  set_mode(GlobalViewMode::Normal);
  EXPECT_EQ(material_of(fab_body), body_mat);
  EXPECT_EQ(material_of(fab_arm), arm_mat);
  EXPECT_EQ(material_of(wire), wire_mat);
  EXPECT_EQ(material_of(fab_custom), custom_mat);
  EXPECT_FALSE(highlighted(fab_body) || highlighted(fab_arm) || highlighted(wire));
  EXPECT_TRUE(storage().building_materials.empty());
  EXPECT_TRUE(storage().wire_materials.empty());
  EXPECT_FALSE(app.world().has<SelectiveSaturationSettings>(camera));
}

// On the second switch the meshes already hold power-view copies. If those were stored as the
// originals, the return to Normal would put a view material back on the machine.
TEST_F(ViewMaterialsTest, CyclingThroughBothViewsKeepsTheFirstOriginalAndReusesReleasedMaterials) {
  set_mode(GlobalViewMode::Power);
  // This baseline already contains the three power-view copies for the body, the arm and the wire.
  const std::size_t after_first_power = app.world().resource<Materials>().size();
  set_mode(GlobalViewMode::Productivity);
  EXPECT_EQ(kind(fab_body), ViewMaterialKind::ProductivityView);
  EXPECT_EQ(kind(fab_arm), ViewMaterialKind::ProductivityView);
  EXPECT_TRUE(highlighted(fab_body));
  EXPECT_EQ(kind(wire), ViewMaterialKind::PowerView) << "wires keep their power-view material";
  // The core does carry telemetry, so it is left out for its building type and not for a missing
  // component.
  EXPECT_EQ(material_of(core_mesh), core_mat) << "the tier-1 core never takes the productivity material";
  // No cycle, no recipe: red.
  expect_vec_near(tint(fab_body), srgb_to_linear({1, 0, 0, 1}), "idle machine");
  EXPECT_EQ(storage().building_materials.at(fab_body), body_mat) << "the first stored handle wins";
  EXPECT_TRUE(app.world().has<SelectiveSaturationSettings>(camera));

  set_mode(GlobalViewMode::Normal);
  EXPECT_EQ(material_of(fab_body), body_mat);
  EXPECT_EQ(material_of(fab_arm), arm_mat);
  EXPECT_EQ(material_of(wire), wire_mat);
  EXPECT_FALSE(highlighted(fab_body) || highlighted(wire));

  // Further round trips reuse the released view materials instead of growing the store.
  for (int i = 0; i < 3; ++i) {
    set_mode(GlobalViewMode::Power);
    set_mode(GlobalViewMode::Productivity);
    set_mode(GlobalViewMode::Normal);
  }
  // The allowance of two covers one productivity copy each for the body and the arm. Without reuse
  // each round trip would add five materials, three for power and two for productivity, so the
  // three trips above would go far past it.
  EXPECT_LE(app.world().resource<Materials>().size(), after_first_power + 2);
  EXPECT_EQ(material_of(fab_body), body_mat);
}

// The expected rate needs a cycle duration, a selected recipe and that recipe in the registry. One
// item every 2 seconds makes 60 / 2 = 30 a minute, and the measured average is divided by that to
// pick the colour.
TEST_F(ViewMaterialsTest, ProductivityTintFollowsTelemetryAndRecomputesOnChange) {
  auto& w = app.world();
  RecipeRegistry recipes;
  ResolvedRecipe r;
  r.id = GivenRecipe::FabricateScrews;
  r.outputs = {ItemStack{ItemType{}, 1}};
  recipes.resolved_recipes[r.id] = r;
  // The registry has to be in the world before the productivity view first shows, because the
  // selected recipe's outputs are looked up in it.
  w.insert_resource(std::move(recipes));
  w.get_mut<MachineProduction>(fabricator)->selected_recipe_id = GivenRecipe::FabricateScrews;
  *w.get_mut<BuildingCycle>(fabricator) = BuildingCycle{1.0f, 2.0f, true, true};  // 30 items a minute expected
  auto* t = w.get_mut<ProductionTelemetry>(fabricator);
  t->avg_items_per_min = 19.5f;  // 0.65 of the expected rate
  // The sample is stamped with the current clock so that it counts as fresh; the age of a sample
  // can lower the rate it stands for.
  t->last_sample_time_secs = w.resource<tw::app::Time<>>().elapsed_secs_f64();
  set_mode(GlobalViewMode::Productivity);
  // The tint is stored in linear space, so the sRGB colour for 0.65 is converted before the
  // channels are compared.
  const glm::vec4 at_065 = srgb_to_linear({0.6f, 0.9f, 0.0f, 1.0f});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(tint(fab_body)[i], at_065[i], 2e-3f) << i;
  EXPECT_NEAR(tint(fab_arm).g, at_065.g, 2e-3f);

  // A new sample at the full rate turns it green in the next frame.
  t = w.get_mut<ProductionTelemetry>(fabricator);
  t->avg_items_per_min = 30.0f;
  // The stamp is renewed together with the value, so that 30 of 30 is read as the full rate and
  // not as an old sample.
  t->last_sample_time_secs = w.resource<tw::app::Time<>>().elapsed_secs_f64();
  step();
  expect_vec_near(tint(fab_body), srgb_to_linear({0, 1, 0, 1}), "full rate");
  // A cycle that loses its duration makes it red.
  w.get_mut<BuildingCycle>(fabricator)->cycle_duration_secs = 0.0f;
  // Telemetry still reports 30 a minute here. With a duration of zero there is no expected rate to
  // divide by, and the machine counts as idle.
  step();
  expect_vec_near(tint(fab_body), srgb_to_linear({1, 0, 0, 1}), "no duration");

  // This test went straight from Normal to Productivity. In the cycling test the wire was already
  // converted by the power view, which is why it kept a view material there.
  EXPECT_EQ(kind(wire), ViewMaterialKind::Standard) << "the productivity view leaves wires alone";
  EXPECT_FALSE(highlighted(wire));
  set_mode(GlobalViewMode::Normal);
  EXPECT_EQ(material_of(fab_body), body_mat);
}

// The view mode stays Normal throughout, so the conversion here comes from the placement flag
// alone. The camera's saturation settings follow the mode and must not appear.
TEST_F(ViewMaterialsTest, PlacementForcesThePowerViewWithoutDesaturating) {
  app.world().resource_mut<PlacementVisualizationState>().active = true;
  step();
  EXPECT_EQ(kind(fab_body), ViewMaterialKind::PowerView);
  EXPECT_TRUE(highlighted(fab_body));
  EXPECT_FALSE(app.world().has<SelectiveSaturationSettings>(camera)) << "only the view mode desaturates";
  app.world().resource_mut<PlacementVisualizationState>().active = false;
  step();
  // Clearing the flag is enough to restore the materials, without a change of view mode.
  EXPECT_EQ(material_of(fab_body), body_mat);
  EXPECT_FALSE(highlighted(fab_body));
}

TEST_F(ViewMaterialsTest, EnteringAgainWithNothingLeftToConvertChangesNothing) {
  set_mode(GlobalViewMode::Power);
  const std::size_t size = app.world().resource<Materials>().size();
  const Id<Material> body_view = material_of(fab_body);
  // The entry step is called directly, a second time in the same view. The meshes already hold
  // view materials, so it must neither copy those copies nor store them as originals.
  on_enter_power_view(app.world());
  EXPECT_EQ(app.world().resource<Materials>().size(), size);
  EXPECT_EQ(material_of(fab_body), body_view);
}

TEST_F(ViewMaterialsTest, AMissingSourceMaterialIsSkippedButItsChildrenAreConverted) {
  // No material in the store has this id, so there is nothing to copy from. The arm hangs below
  // this mesh, and the walk has to go on past the failed lookup to reach it.
  app.world().insert(fab_body, MeshMaterial3d{Id<Material>{9999}});
  set_mode(GlobalViewMode::Power);
  EXPECT_EQ(material_of(fab_body).value, 9999u);
  EXPECT_FALSE(highlighted(fab_body));
  // A skipped mesh gets no storage entry. The restore therefore leaves it alone and the unknown
  // handle survives the whole round trip.
  EXPECT_FALSE(storage().building_materials.contains(fab_body));
  EXPECT_EQ(kind(fab_arm), ViewMaterialKind::PowerView);
  set_mode(GlobalViewMode::Normal);
  EXPECT_EQ(material_of(fab_arm), arm_mat);
  EXPECT_EQ(material_of(fab_body).value, 9999u);
}

TEST_F(ViewMaterialsTest, AMeshDespawnedWhileShownIsDroppedOnRestore) {
  set_mode(GlobalViewMode::Power);
  // The arm's stored entry now names an entity that no longer exists. The restore has to drop the
  // entry rather than write a material to it, and still put the body back.
  app.world().despawn(fab_arm);
  set_mode(GlobalViewMode::Normal);
  EXPECT_EQ(material_of(fab_body), body_mat);
  EXPECT_TRUE(storage().building_materials.empty());
}

// The sync has two triggers to cover: a changed setting must reach cameras that already exist, and
// a camera that appears later must get the values without any change of setting.
TEST(MekframeLensSettingsSync, PresetSetsIntensityOffRemovesAndNewCamerasGetIt) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{}, MekframeLensPlugin{}, CameraSettingsPlugin{});
  app.insert_state(GameState::Game);
  SettingsGlobal s;
  s.graphics.camera.lens.mekframe_lens_chromatic_aberration_preset = ChromaticAberrationPreset::High;
  s.graphics.camera.lens.mekframe_lens_chromatic_aberration_vignette_start = 0.7f;
  s.graphics.camera.lens.mekframe_lens_chromatic_aberration_vignette_softness = 0.25f;
  app.insert_resource(s);
  const Entity cam = app.world().spawn(MekframeCamera{}, tw::render::Camera3d{}).id();
  // This camera lacks the MekframeCamera marker and so must stay without the lens. It serves again
  // at the end as an active camera without saturation settings.
  const Entity other = app.world().spawn(GlobalCamera{}, tw::render::Camera3d{}).id();
  app.update(std::chrono::milliseconds(16));
  ASSERT_TRUE(app.world().has<MekframeLensSettings>(cam));
  // The preset gives the intensity, 0.004 for High, while vignette start and softness are copied
  // from the settings as they are.
  EXPECT_EQ(*app.world().get<MekframeLensSettings>(cam), (MekframeLensSettings{0.004f, 0.7f, 0.25f}));
  EXPECT_FALSE(app.world().has<MekframeLensSettings>(other));

  struct Case {
    ChromaticAberrationPreset preset;
    // No value means that the component must be absent from the camera, not present with an
    // intensity of zero.
    std::optional<float> intensity;
  };
  // The order matters. Coming from High, Standard changes an existing component, Off removes it,
  // and Low has to add it to the same camera again.
  for (const Case& c :
       {Case{ChromaticAberrationPreset::Standard, 0.002f}, Case{ChromaticAberrationPreset::Off, std::nullopt},
        Case{ChromaticAberrationPreset::Low, 0.001f}}) {
    app.world().resource_mut<SettingsGlobal>().graphics.camera.lens.mekframe_lens_chromatic_aberration_preset =
        c.preset;
    app.update(std::chrono::milliseconds(16));
    const auto* l = app.world().get<MekframeLensSettings>(cam);
    // Presence is checked in both directions: a missing component fails for Low, and a leftover
    // one fails for Off.
    ASSERT_EQ(l != nullptr, c.intensity.has_value()) << int(c.preset);
    if (l) {
      EXPECT_EQ(l->intensity, *c.intensity);
    }
  }
  // The settings are not touched between this spawn and the next frame. The expected 0.001 is the
  // Low preset left by the last case above.
  const Entity later = app.world().spawn(MekframeCamera{}, tw::render::Camera3d{}).id();
  app.update(std::chrono::milliseconds(16));
  ASSERT_TRUE(app.world().has<MekframeLensSettings>(later));
  EXPECT_EQ(app.world().get<MekframeLensSettings>(later)->intensity, 0.001f);

  // The pass parameters: none for an inactive camera, the three values and a zero padding otherwise.
  auto p = mekframe_lens_params(app.world(), cam);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)[0], glm::vec4(0.001f, 0.7f, 0.25f, 0.0f));
  // The lens component stays on the camera, so it is the inactive flag alone that makes the
  // parameters empty.
  app.world().get_mut<tw::render::Camera3d>(cam)->is_active = false;
  EXPECT_FALSE(mekframe_lens_params(app.world(), cam));
  EXPECT_FALSE(selective_saturation_params(app.world(), other)) << "no settings, no pass";
}

}  // namespace
}  // namespace tarn
