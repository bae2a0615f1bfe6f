/*
 * Ties the terrain's decoration files to the typed handles that refer to them. fields() pairs each
 * handle member with its path through a member pointer, so the pairs can be walked without naming
 * the members. populate_terrain_library looks for this struct among the world's resources and
 * builds decoration maps only when it is there; without it the tiles keep empty maps.
 */
#pragma once
// Asset collection TerrainWorldCreatorAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/text_loaders.hpp"
#include "core_game/asset_handles/collection.hpp"

namespace tarn {

// Kinds defined by the subsystems that read them.
struct WorldCreatorInstanceInfo;
// Both types stay incomplete here, as the header only names them as template arguments of handles.
// Code that reads the rows needs their full definitions as well.
struct WorldCreatorInstanceRow;

struct TerrainWorldCreatorAssets {
  tw::asset::Handle<WorldCreatorInstanceInfo> instance_info;
  // The number in the member name is the first number in the file name: instances_3 goes with
  // test_Instances_3_0_0.csv. A further file needs a member here and an entry in fields().
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_0;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_1;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_2;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_3;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_4;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_5;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_6;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_7;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_8;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_9;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_10;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_11;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_12;
  tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>> instances_13;

  static auto fields() {
    using C = TerrainWorldCreatorAssets;
    using namespace tarn;
    // A tuple, because the member pointers have two types: one points to the info handle, the
    // others to row handles. Swapping two row entries would still compile, since those members
    // share one type, so member and path must be kept in step by hand.
    return std::tuple{
        path_field(&C::instance_info, "core/terrain/terrain_details/test_InstanceInfo.json"),
        path_field(&C::instances_0, "core/terrain/terrain_details/test_Instances_0_0_0.csv"),
        path_field(&C::instances_1, "core/terrain/terrain_details/test_Instances_1_0_0.csv"),
        path_field(&C::instances_2, "core/terrain/terrain_details/test_Instances_2_0_0.csv"),
        path_field(&C::instances_3, "core/terrain/terrain_details/test_Instances_3_0_0.csv"),
        path_field(&C::instances_4, "core/terrain/terrain_details/test_Instances_4_0_0.csv"),
        path_field(&C::instances_5, "core/terrain/terrain_details/test_Instances_5_0_0.csv"),
        path_field(&C::instances_6, "core/terrain/terrain_details/test_Instances_6_0_0.csv"),
        path_field(&C::instances_7, "core/terrain/terrain_details/test_Instances_7_0_0.csv"),
        path_field(&C::instances_8, "core/terrain/terrain_details/test_Instances_8_0_0.csv"),
        path_field(&C::instances_9, "core/terrain/terrain_details/test_Instances_9_0_0.csv"),
        path_field(&C::instances_10, "core/terrain/terrain_details/test_Instances_10_0_0.csv"),
        path_field(&C::instances_11, "core/terrain/terrain_details/test_Instances_11_0_0.csv"),
        path_field(&C::instances_12, "core/terrain/terrain_details/test_Instances_12_0_0.csv"),
        path_field(&C::instances_13, "core/terrain/terrain_details/test_Instances_13_0_0.csv"),
    };
  }
  TARN_STATIC_COLLECTION(TerrainWorldCreatorAssets)
};

}  // namespace tarn
