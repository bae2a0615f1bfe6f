// Per-frame cost of the building presentation with many buildings: every belt surface's material is written
// each frame; only machines whose cycle changed are walked for their animation players.
#include <benchmark/benchmark.h>

#include "core_game/building_management/belt_material.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "render/render.hpp"
#include "scene/animation.hpp"

namespace {

using namespace tarn;
using tw::ecs::Entity;

// `belts` belt surfaces in segments of 16, every fourth segment full and stopped.
void BM_BeltSurfaceMaterials(benchmark::State& state) {
  const int belts = static_cast<int>(state.range(0));
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{}, tw::render::RenderPlugin{});
  auto& w = app.world();
  BuildingRegistry registry;
  registry.belt_source_material = kBeltSourceMaterialPath;
  w.insert_resource(std::move(registry));
  tw::render::StandardMaterial src;
  src.base_color_texture = w.resource_mut<tw::render::Images>().add(tw::render::Image::solid({255, 255, 255, 255}));
  const auto src_id = w.resource_mut<tw::render::Materials>().add(tw::render::Material(src));
  w.insert_resource(BeltSourceMaterial{kBeltSourceMaterialPath, src_id, {}, {}});
  Entity seg{};
  for (int i = 0; i < belts; ++i) {
    if (i % 16 == 0) seg = w.spawn(SegmentFullAndStopped{(i / 16) % 4 == 0}).id();
    const Entity belt = w.spawn(BeltSegmentLink{seg}).id();
    w.spawn(Belt01Anim{}, tw::render::MeshMaterial3d{}, tw::ecs::ChildOf{belt});
  }
  const auto update = tw::ecs::make_system(update_belt_surface_material);  // kept, so frames see their own changes
  update->run(w);                                                          // the first frame makes the materials
  for (auto _ : state) update->run(w);
  state.SetItemsProcessed(state.iterations() * belts);
}
BENCHMARK(BM_BeltSurfaceMaterials)->Arg(10000)->Unit(benchmark::kMicrosecond);

// `machines` bound buildings, `changed` of which change their cycle each frame.
void BM_AnimationPlayState(benchmark::State& state) {
  const int machines = static_cast<int>(state.range(0));
  const int changed = static_cast<int>(state.range(1));
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  app.add_systems(tw::app::Update, update_building_animation_play_state);
  auto& w = app.world();
  std::vector<Entity> roots;
  for (int i = 0; i < machines; ++i) {
    const Entity root =
        w.spawn(Building{}, BuildingCycle{}, tw::scene::AnimationPlayer{}, BuildingAnimationBound{}).id();
    for (int c = 0; c < 8; ++c) w.spawn(tw::ecs::ChildOf{root});
    roots.push_back(root);
  }
  app.update(std::chrono::milliseconds(16));
  std::size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < changed; ++i) {
      auto* c = w.get_mut<BuildingCycle>(roots[next++ % roots.size()]);
      c->active = !c->active;
    }
    app.update(std::chrono::milliseconds(16));
  }
  state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_AnimationPlayState)->Args({10000, 0})->Args({10000, 100})->Unit(benchmark::kMicrosecond);

}  // namespace
