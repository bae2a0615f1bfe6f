/*
 * Builds every model in the catalogue, writes each as a GLB file and renders the item and building
 * icons from the same definitions. The work runs in two parallel passes: the first fills a list of
 * definitions, and the second looks up each icon's model by path and renders it. The first pass
 * must be complete before the second starts, which holds because parallel_for returns only after
 * its threads have joined. A separate function draws chosen models from four sides onto one PNG
 * for viewing.
 */
#include <map>

#include "visual/generate.hpp"
#include "visual/models.hpp"
#include "visual/raster.hpp"

namespace tw::content {

namespace {

struct IconJob {
  std::string path;   // icon content path
  // Must equal a catalogue path character for character, otherwise the lookup fails and generation
  // stops with an exception.
  std::string model;  // model content path it is rendered from
  IconView view;
};

constexpr int kIconSize = 128;

// The table pairs each icon with its model explicitly because the names do not always correspond:
// curved_belt_0_icon comes from Belt_01_Curve_Level_0. Two icons may also share one model, as both
// lifters do. An empty view means the default one.
std::vector<IconJob> icon_jobs() {
  IconView lifter_1;
  lifter_1.tint = {0.7f, 0.9f, 1.25f};  // the level-1 lifter icon is a cooler-tinted variant of the same model
  return {
      {"core/buildings/base_plate/BasePlates_02_icon.ktx2", "core/buildings/base_plate/BasePlates_02.glb", {}},
      {"core/buildings/belts/Belt_01_Level2_icon.ktx2", "core/buildings/belts/Belt_01_Level2.glb", {}},
      {"core/buildings/belts/Belt_Curve_Level2_v2_icon.ktx2", "core/buildings/belts/Belt_Curve_Level2_v2.glb", {}},
      {"core/buildings/belts/curved_belt_0_icon.ktx2", "core/buildings/belts/Belt_01_Curve_Level_0.glb", {}},
      {"core/buildings/belts/curved_belt_0_mirror_icon.ktx2",
       "core/buildings/belts/Belt_01_Curve_Level_0_mirror.glb",
       {}},
      {"core/buildings/belts/straight_belt_0_icon.ktx2", "core/buildings/belts/Belt_01_Straight_Level_0.glb", {}},
      {"core/buildings/fabricator/fabricator_01_icon.ktx2", "core/buildings/fabricator/Fabricator_01.glb", {}},
      {"core/buildings/furnace/furnace_01_icon.ktx2", "core/buildings/furnace/furnace_01.glb", {}},
      {"core/buildings/gas_extractor/Gas_Extractor_01_Rig_icon.ktx2",
       "core/buildings/gas_extractor/Gas_Extractor_01_Rig.glb",
       {}},
      {"core/buildings/generator/Generator_01_icon.ktx2", "core/buildings/generator/Generator_01.glb", {}},
      {"core/buildings/integrator/Integrator_Animations_01_icon.ktx2",
       "core/buildings/integrator/Integrator_Animations_01.glb",
       {}},
      {"core/buildings/lifters/Lifter_level_1Rig_icon.ktx2", "core/buildings/lifters/Lifter_level_2Rig.glb", lifter_1},
      {"core/buildings/lifters/Lifter_level_2Rig_icon.ktx2", "core/buildings/lifters/Lifter_level_2Rig.glb", {}},
      {"core/buildings/lost_ai_core/LostAICore_01_Rig_icon.ktx2",
       "core/buildings/lost_ai_core/LostAICore_01_Rig.glb",
       {}},
      {"core/buildings/merger/MergeBox_01_icon.ktx2", "core/buildings/merger/MergeBox_01.glb", {}},
      {"core/buildings/mining_machine/Mining_Machine_01_Rig_icon.ktx2",
       "core/buildings/mining_machine/Mining_Machine_01_Rig.glb",
       {}},
      {"core/buildings/pipes/Pipe_Curve_Rig_icon.ktx2", "core/buildings/pipes/Pipe_Curve_Rig.glb", {}},
      {"core/buildings/pipes/Pipe_Streight_Rig_icon.ktx2", "core/buildings/pipes/Pipe_Streight_Rig.glb", {}},
      {"core/buildings/sensor_post/SensorPost_01_icon.ktx2", "core/buildings/sensor_post/SensorPost_01.glb", {}},
      {"core/buildings/spliter/SplitBox_01_icon.ktx2", "core/buildings/spliter/SplitBox_01.glb", {}},
      {"core/mekframes/tier0_mekframe/Mekframe_01_icon.ktx2", "core/mekframes/tier0_mekframe/Mekframe_01.glb", {}},
      {"core/items/raw_resources/basalt_ore_icon.ktx2", "core/items/raw_resources/Basalt_Ore_Small_01.glb", {}},
      {"core/items/raw_resources/copper_ore_icon.ktx2", "core/items/raw_resources/CopperOre_Small_01.glb", {}},
      {"core/items/raw_resources/iron_ore_icon.ktx2", "core/items/raw_resources/IronOre_Small_01.glb", {}},
      {"core/items/raw_resources/zinc_ore_icon.ktx2", "core/items/raw_resources/Zinc_Ore_Small_01.glb", {}},
      {"core/items/tier1_items/Bascrete_01_icon.ktx2", "core/items/tier1_items/Bascrete_01.glb", {}},
      {"core/items/tier1_items/copper_ingot_icon.ktx2", "core/items/tier1_items/CopperIngot_01.glb", {}},
      {"core/items/tier1_items/GalvanizedIron_01_icon.ktx2", "core/items/tier1_items/GalvanizedIron_01.glb", {}},
      {"core/items/tier1_items/iron_ingot_icon.ktx2", "core/items/tier1_items/IronIngot_01.glb", {}},
      {"core/items/tier1_items/LP_Wire_01_icon.ktx2", "core/items/tier1_items/LP_Wire_01.glb", {}},
      {"core/items/tier1_items/Screws_01_icon.ktx2", "core/items/tier1_items/Screws_01.glb", {}},
      {"core/items/tier1_items/StructuralIron_01_icon.ktx2", "core/items/tier1_items/StructuralIron_01.glb", {}},
      {"core/items/tier1_items/zinc_ingot_icon.ktx2", "core/items/tier1_items/ZincIngot_01.glb", {}},
  };
}

}  // namespace

void generate_models(GenContext& ctx) {
  const auto catalogue = model_catalogue();
  const auto belt_texture = belt_surface_texture();
  // Sized in full beforehand, so each thread can assign its own element without a lock and the
  // vector never reallocates while they run.
  std::vector<ModelDef> defs(catalogue.size());
  std::map<std::string, std::size_t> by_path;
  // Maps a model path to its index, which is the same in the catalogue and in defs. If a path
  // occurred twice, the later entry would win.
  for (std::size_t i = 0; i < catalogue.size(); ++i) by_path[catalogue[i].path] = i;
  parallel_for(static_cast<int>(catalogue.size()), ctx.threads, [&](int i) {
    const auto& entry = catalogue[static_cast<std::size_t>(i)];
    // The definition is kept after writing so that the icon pass can render it without building it
    // again.
    defs[static_cast<std::size_t>(i)] = entry.build();
    const auto bytes = write_glb(defs[static_cast<std::size_t>(i)], "Scene", belt_texture);
    ctx.out->write(entry.path, bytes);
    // The power pole ships the sensor post's model file unchanged.
    if (entry.path == "core/buildings/sensor_post/SensorPost_01.glb")
      ctx.out->write("core/buildings/power_pole/SensorPost_01.glb", bytes);
  });
  const auto jobs = icon_jobs();
  parallel_for(static_cast<int>(jobs.size()), ctx.threads, [&](int i) {
    const auto& job = jobs[static_cast<std::size_t>(i)];
    // The map is no longer changed at this point, so the threads can search it without a lock.
    const auto it = by_path.find(job.model);
    // The exception ends up in the caller of generate_models, through parallel_for. Models, and
    // possibly some icons, have been written by then.
    if (it == by_path.end()) throw std::runtime_error("icon " + job.path + " names unknown model " + job.model);
    const Image icon = render_icon(defs[it->second], kIconSize, job.view);
    const auto bytes = ktx2_single(icon);
    ctx.out->write(job.path, bytes);
    if (job.path == "core/buildings/sensor_post/SensorPost_01_icon.ktx2")
      ctx.out->write("core/buildings/power_pole/SensorPost_01_icon.ktx2", bytes);
  });
}

// Works alone, without the generator context: it builds the chosen models itself, one after
// another, and writes only the PNG. An empty filter takes the whole catalogue; otherwise any path
// containing the text matches, including a folder name.
void write_model_sheet(const std::string& png_path, const std::string& filter) {
  const auto catalogue = model_catalogue();
  // Points into catalogue, which therefore has to stay alive and unchanged until the loop below is
  // done.
  std::vector<const ModelEntry*> chosen;
  for (const auto& e : catalogue)
    if (filter.empty() || e.path.find(filter) != std::string::npos) chosen.push_back(&e);
  constexpr int kCell = 160;
  // In radians, these are 45, 135, 225 and 315 degrees, a quarter turn apart, so each model is
  // seen from all four corners.
  const float yaws[4] = {0.7853982f, 2.3561945f, 3.9269908f, 5.4977871f};
  // One row per model and one column per angle. At least one row is kept, so a filter without a
  // match still gives an empty 640 x 160 sheet.
  Image sheet(4 * kCell, std::max<int>(1, static_cast<int>(chosen.size())) * kCell, rgb(64, 68, 76));
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // Built once per row and reused for the four views, which differ only in yaw.
    const ModelDef def = chosen[i]->build();
    for (int v = 0; v < 4; ++v) {
      IconView view;
      view.yaw = yaws[v];
      // The third view of the fourth model, with v 2 and i 3, goes to x 320, y 480.
      sheet.draw_image(render_icon(def, kCell, view), v * kCell, static_cast<int>(i) * kCell);
    }
  }
  write_png(png_path, sheet);
}

}  // namespace tw::content
