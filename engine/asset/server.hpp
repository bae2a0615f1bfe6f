#pragma once
// The asset server: typed stores behind reference-counted handles, loads de-duplicated by path and run on a small
// worker pool; finished loads are published on the main thread by update() (the asset plug-in calls it every
// frame in PreUpdate).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset/handle.hpp"
#include "asset/loader.hpp"
#include "asset/source.hpp"

namespace tw::asset {

// A loaded folder: the handles of every file below it (settings files left out), in the source's listing order.
struct LoadedFolder {
  std::vector<UntypedHandle> handles;
};

struct LoadStates {
  LoadState own = LoadState::NotLoaded;
  LoadState dependencies = LoadState::NotLoaded;            // direct dependencies
  LoadState recursive_dependencies = LoadState::NotLoaded;  // everything below, recursively
};

// The first failed asset of a handle's tree: its path and the reason.
struct LoadFailure {
  std::string path;
  std::string reason;
};

namespace detail {
struct Core;
struct Owner;
}  // namespace detail

class AssetServer {
 public:
  // `workers` threads read and decode files in the background.
  explicit AssetServer(std::shared_ptr<const AssetReader> reader, unsigned workers = 4);

  // Registers a loader for its extensions; a later loader for the same extension replaces the earlier one.
  void register_loader(std::shared_ptr<const AssetLoader> loader) const;
  template <class L, class... A>
  void register_loader(A&&... args) const {
    register_loader(std::make_shared<const L>(std::forward<A>(args)...));
  }
  // The loader that would read this path (by its longest registered ending), or nullptr.
  std::shared_ptr<const AssetLoader> loader_for_path(std::string_view path) const;

  // Starts loading path (or returns the handle already issued for it). "file.glb#Scene0" names a labelled part
  // of file.glb; all parts of one file come from one load of it.
  UntypedHandle load_untyped(std::string_view path) const;
  template <class T>
  Handle<T> load(std::string_view path) const {
    return load_with_type(path, asset_type<T>()).template typed<T>();
  }
  // Loads every file below a directory; the handle's asset is a LoadedFolder, its dependencies the files.
  UntypedHandle load_folder(std::string_view path) const;
  // The handle issued for a path, without starting a load.
  std::optional<UntypedHandle> get_handle_untyped(std::string_view path) const;

  // Adds an asset made in code.
  template <class T>
  Handle<T> add(T value) const {
    return add_erased(ErasedAsset::make(std::move(value))).template typed<T>();
  }

  // The loaded asset, or nullptr while it is not loaded (or is of another kind). Valid until the next update().
  template <class T>
  const T* get(const Handle<T>& h) const {
    return static_cast<const T*>(get_erased(h.untyped(), asset_type<T>()).get());
  }
  template <class T>
  std::shared_ptr<const T> get_shared(const Handle<T>& h) const {
    return std::static_pointer_cast<const T>(get_erased(h.untyped(), asset_type<T>()));
  }
  std::shared_ptr<const void> get_erased(const UntypedHandle& h, AssetType type) const;

  // Load states; nothing for a handle this server does not track.
  std::optional<LoadStates> load_states(const UntypedHandle& h) const;
  std::optional<LoadState> load_state(const UntypedHandle& h) const;
  std::optional<LoadState> recursive_dependency_load_state(const UntypedHandle& h) const;
  bool is_loaded_with_dependencies(const UntypedHandle& h) const;
  std::optional<LoadFailure> first_failure(const UntypedHandle& h) const;

  // Publishes finished loads and drops assets no handle refers to any more. Main thread.
  void update() const;
  // Waits until no load is in flight and publishes them (tests, benchmarks). False on time-out.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Number of assets the server holds (loaded or not).
  std::size_t asset_count() const;
  // Number of files read from the source so far (a path loaded twice counts twice).
  std::uint64_t files_read() const;

  const AssetReader& reader() const;

  // For loaders: the labelled-part handle of a file being loaded.
  UntypedHandle labeled_handle(std::string_view file, std::string_view label, AssetType type) const;

 private:
  AssetServer() = default;
  // A copy for loads in progress: shares the stores but does not keep the worker pool alive.
  AssetServer view() const;
  UntypedHandle load_with_type(std::string_view path, AssetType type) const;
  UntypedHandle add_erased(ErasedAsset a) const;
  std::shared_ptr<detail::Owner> owner_;
  std::shared_ptr<detail::Core> core_;
};

}  // namespace tw::asset
