#pragma once
// The asset plug-ins. The embedded source replaces the default source and must be added first:
//   app.add_plugins(EmbeddedAssetPlugin{}, AssetPlugin{});
// AssetPlugin inserts the AssetServer resource, registers the platform's loaders (images, KTX2, Ogg Vorbis,
// TTF, GLB, CSV, dynamic asset files) and publishes finished loads every frame in PreUpdate.
#include <memory>

#include "app/app.hpp"
#include "asset/server.hpp"
#include "asset/source.hpp"

namespace tw::asset {

// Resource: the reader the asset server will use.
struct EmbeddedAssetSource {
  std::shared_ptr<const EmbeddedAssetReader> reader;
};

struct EmbeddedAssetPlugin {
  // The table to serve; by default the one linked into the executable.
  EmbeddedTable table = linked_embedded_table();
  void build(app::App& app) const;
};

struct AssetPlugin {
  unsigned workers = 4;
  void build(app::App& app) const;
};

// Registers the platform's loaders on a server (AssetPlugin does this; tests without an App call it directly).
void register_platform_loaders(const AssetServer& server);

}  // namespace tw::asset
