/*
 * Sets up the asset server as an app resource. One plug-in stores a reader over an embedded table;
 * the other picks that reader up while building, registers the loaders and schedules the server's
 * update.
 */
#include "asset/plugin.hpp"

#include "asset/audio.hpp"
#include "asset/dynamic.hpp"
#include "asset/font.hpp"
#include "asset/gltf.hpp"
#include "asset/image.hpp"
#include "asset/text_loaders.hpp"
#include "log/log.hpp"

namespace tw::asset {

void EmbeddedAssetPlugin::build(app::App& app) const {
  if (app.is_plugin_added<AssetPlugin>())
    tw::log::target("asset")->error(
        "EmbeddedAssetPlugin was added after AssetPlugin; it must come first to replace the default source");
  // AssetPlugin reads this resource once, during its own build, so inserting it later does not
  // change the reader of a server already built.
  app.insert_resource(EmbeddedAssetSource{std::make_shared<const EmbeddedAssetReader>(table)});
}

void register_platform_loaders(const AssetServer& server) {
  server.register_loader<ImageLoader>();
  server.register_loader<AudioLoader>();
  server.register_loader<FontLoader>();
  server.register_loader<GltfLoader>();
  server.register_loader<CsvLoader>();
  server.register_loader<DynamicAssetFileLoader>();
}

void AssetPlugin::build(app::App& app) const {
  std::shared_ptr<const AssetReader> reader;
  if (const auto* src = app.world().get_resource<EmbeddedAssetSource>()) reader = src->reader;
  // Without the embedded source nothing can be read: content never comes from the disk.
  if (!reader) reader = std::make_shared<const EmbeddedAssetReader>();
  AssetServer server(reader, workers);
  // Loaders are registered before the server is moved into the world, so systems never see it
  // without them.
  register_platform_loaders(server);
  app.insert_resource(std::move(server));
  app.add_systems(app::PreUpdate, [](ecs::Res<AssetServer> s) { s->update(); });
}

}  // namespace tw::asset
