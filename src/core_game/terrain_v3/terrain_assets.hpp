/*
 * Pairs typed asset handles for the sky, ground, rocks and grass with the files they load from.
 * The members only hold handles; fields() ties each one to a path, and the collection macro at the
 * end makes that table available to the loading code. A new asset therefore needs both a member
 * and an entry in fields().
 */
#pragma once
// Asset collection TerrainAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/gltf.hpp"
#include "asset/image.hpp"
#include "core_game/asset_handles/collection.hpp"

namespace tarn {

struct TerrainAssets {
  tw::asset::Handle<tw::asset::Image> skybox;
  // These are separate images, while TerrainLodMaterialInputs takes one ground surface texture
  // with metallic in R, roughness in G and occlusion in B. The metallic, roughness and occlusion
  // handles must be packed into one image before they can serve as that input.
  tw::asset::Handle<tw::asset::Image> ground_basecolor;
  tw::asset::Handle<tw::asset::Image> ground_normal;
  tw::asset::Handle<tw::asset::Image> ground_height;
  tw::asset::Handle<tw::asset::Image> ground_metallic;
  tw::asset::Handle<tw::asset::Image> ground_roughness;
  tw::asset::Handle<tw::asset::Image> ground_ambientocclusion;
  // Rocks are held as whole glTF scenes, the handle type that SceneVisual takes for a decoration.
  tw::asset::Handle<tw::asset::GltfScene> mid_rock_6;
  tw::asset::Handle<tw::asset::GltfScene> mid_rock_6_v2;
  tw::asset::Handle<tw::asset::GltfScene> mid_rock_8;
  tw::asset::Handle<tw::asset::GltfScene> big_rock_07;
  tw::asset::Handle<tw::asset::GltfScene> big_rock_10;
  // Each grass kind is a mesh and material pair from the same file, not a scene. Keep the two in
  // step: a mesh combined with another kind's material still compiles.
  tw::asset::Handle<tw::asset::GltfPrimitive> grass_dry_01_mesh;
  tw::asset::Handle<tw::asset::GltfMaterial> grass_dry_01_material;
  tw::asset::Handle<tw::asset::GltfPrimitive> grass_dry_02_mesh;
  tw::asset::Handle<tw::asset::GltfMaterial> grass_dry_02_material;
  tw::asset::Handle<tw::asset::GltfPrimitive> grass_dry_03_mesh;
  tw::asset::Handle<tw::asset::GltfMaterial> grass_dry_03_material;
  tw::asset::Handle<tw::asset::GltfPrimitive> grass_green_01_mesh;
  tw::asset::Handle<tw::asset::GltfMaterial> grass_green_01_material;
  tw::asset::Handle<tw::asset::GltfPrimitive> grass_green_02_mesh;
  tw::asset::Handle<tw::asset::GltfMaterial> grass_green_02_material;
  tw::asset::Handle<tw::asset::GltfPrimitive> grass_green_03_mesh;
  tw::asset::Handle<tw::asset::GltfMaterial> grass_green_03_material;

  // Static, so the paths can be listed before a TerrainAssets exists.
  static auto fields() {
    using C = TerrainAssets;
    using namespace tarn;
    // The part after # picks a sub-asset inside the glb and has to agree with the member's handle
    // type: Scene0 for GltfScene, Mesh0/Primitive0 for GltfPrimitive, Material0 for GltfMaterial.
    // Only the first mesh primitive and first material of a grass file are requested.
    return std::tuple{
        path_field(&C::skybox, "core/terrain/skybox.ktx2"),
        path_field(&C::ground_basecolor, "core/terrain/ground/ground_basecolor.tga"),
        path_field(&C::ground_normal, "core/terrain/ground/ground_normal.tga"),
        path_field(&C::ground_height, "core/terrain/ground/ground_height.tga"),
        path_field(&C::ground_metallic, "core/terrain/ground/ground_metallic.tga"),
        path_field(&C::ground_roughness, "core/terrain/ground/ground_roughness.tga"),
        path_field(&C::ground_ambientocclusion, "core/terrain/ground/ground_ambientocclusion.tga"),
        path_field(&C::mid_rock_6, "core/terrain/mid_rock/Mid_Rock_6.glb#Scene0"),
        path_field(&C::mid_rock_6_v2, "core/terrain/mid_rock/Mid_Rock_6_v2.glb#Scene0"),
        path_field(&C::mid_rock_8, "core/terrain/mid_rock/Mid_Rock_8.glb#Scene0"),
        path_field(&C::big_rock_07, "core/terrain/big_rock/Big_Rock_07.glb#Scene0"),
        path_field(&C::big_rock_10, "core/terrain/big_rock/Big_Rock_10.glb#Scene0"),
        path_field(&C::grass_dry_01_mesh, "core/terrain/grass_3d/Grass_Short_Dry_01.glb#Mesh0/Primitive0"),
        path_field(&C::grass_dry_01_material, "core/terrain/grass_3d/Grass_Short_Dry_01.glb#Material0"),
        path_field(&C::grass_dry_02_mesh, "core/terrain/grass_3d/Grass_Short_Dry_02.glb#Mesh0/Primitive0"),
        path_field(&C::grass_dry_02_material, "core/terrain/grass_3d/Grass_Short_Dry_02.glb#Material0"),
        path_field(&C::grass_dry_03_mesh, "core/terrain/grass_3d/Grass_Short_Dry_03.glb#Mesh0/Primitive0"),
        path_field(&C::grass_dry_03_material, "core/terrain/grass_3d/Grass_Short_Dry_03.glb#Material0"),
        path_field(&C::grass_green_01_mesh, "core/terrain/grass_3d/Grass_Short_Green_01.glb#Mesh0/Primitive0"),
        path_field(&C::grass_green_01_material, "core/terrain/grass_3d/Grass_Short_Green_01.glb#Material0"),
        path_field(&C::grass_green_02_mesh, "core/terrain/grass_3d/Grass_Short_Green_02.glb#Mesh0/Primitive0"),
        path_field(&C::grass_green_02_material, "core/terrain/grass_3d/Grass_Short_Green_02.glb#Material0"),
        path_field(&C::grass_green_03_mesh, "core/terrain/grass_3d/Grass_Short_Green_03.glb#Mesh0/Primitive0"),
        path_field(&C::grass_green_03_material, "core/terrain/grass_3d/Grass_Short_Green_03.glb#Material0"),
    };
  }
  TARN_STATIC_COLLECTION(TerrainAssets)
};

}  // namespace tarn
