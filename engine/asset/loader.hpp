#pragma once
// Asset loaders: turn one file's bytes (and its optional ".meta" settings) into an asset, possibly with labelled
// parts ("Scene0") and dependencies on other assets.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset/handle.hpp"
#include "serial/result.hpp"
#include "serial/ron_value.hpp"

namespace tw::asset {

class AssetServer;

// A loaded value of any kind.
struct ErasedAsset {
  AssetType type;
  std::shared_ptr<const void> value;

  template <class T>
  static ErasedAsset make(T v) {
    return ErasedAsset{asset_type<T>(), std::make_shared<const T>(std::move(v))};
  }
};

using LoadResult = serial::Result<ErasedAsset>;

inline serial::Error load_error(std::string message) {
  return serial::Error(serial::ErrorKind::Custom, std::move(message));
}

// What a loader may do besides returning its asset. Used on a worker thread; only for the duration of load().
class LoadContext {
 public:
  LoadContext(AssetServer& server, std::string path, const serial::ron::Value* settings)
      : server_(server), path_(std::move(path)), settings_(settings) {}

  // The file's path (without label).
  const std::string& path() const { return path_; }
  // The parsed ".meta" settings record, or nullptr when the file has none.
  const serial::ron::Value* settings() const { return settings_; }
  // A settings field, or nullptr.
  const serial::ron::Value* setting(std::string_view name) const {
    return settings_ ? settings_->field(name) : nullptr;
  }

  // Requests another asset this one depends on; the dependency states of this asset follow it.
  UntypedHandle load_dependency(std::string_view path);

  // Publishes a labelled part ("Scene0", "Mesh0/Primitive0") of this file; reachable as "path#label".
  template <class T>
  Handle<T> add_labeled(std::string label, T value) {
    UntypedHandle h = labeled_handle(label, asset_type<T>());
    labeled_.emplace_back(std::move(label), ErasedAsset::make(std::move(value)));
    return h.typed<T>();
  }

  AssetServer& server() { return server_; }

  // Filled during load(); read by the server afterwards.
  std::vector<UntypedHandle> dependencies;
  std::vector<std::pair<std::string, ErasedAsset>>& labeled() { return labeled_; }

 private:
  UntypedHandle labeled_handle(const std::string& label, AssetType type);

  AssetServer& server_;
  std::string path_;
  const serial::ron::Value* settings_;
  std::vector<std::pair<std::string, ErasedAsset>> labeled_;
};

class AssetLoader {
 public:
  virtual ~AssetLoader() = default;
  // The name a ".meta" file gives in its `loader` field ("image", "gltf").
  virtual std::string_view name() const = 0;
  // File endings without the leading dot ("png", "dialogue.ron"); the longest registered one of a file wins.
  virtual std::vector<std::string> extensions() const = 0;
  virtual AssetType asset_type() const = 0;
  // The kind of a labelled part, or an unknown type when this loader makes no such label.
  virtual AssetType label_type(std::string_view /*label*/) const { return {}; }
  // Runs on a worker thread; must be total over any bytes (an error, never a crash).
  virtual LoadResult load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const = 0;
};

// The endings of a file name that may select a loader, longest first: "a.dialogue_library.dialogue.ron" gives
// "dialogue_library.dialogue.ron", "dialogue.ron", "ron".
std::vector<std::string_view> candidate_extensions(std::string_view path);

}  // namespace tw::asset
