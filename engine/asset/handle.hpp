#pragma once
// Asset handles: shared, reference-counted references to one asset of the asset server. A handle keeps its asset
// loaded; when the last handle of an asset goes away the server drops the asset at its next update.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "ecs/type_id.hpp"

namespace tw::asset {

enum class LoadState : std::uint8_t { NotLoaded, Loading, Loaded, Failed };
std::string_view to_string(LoadState s);

// The kind of an asset: a type id plus its readable name. Works for incomplete types, so a collection can declare
// `Handle<BuildingsData>` before the owner of BuildingsData defines it.
struct AssetType {
  ecs::TypeId id = ecs::kInvalidTypeId;
  std::string_view name = "untyped";
  bool known() const { return id != ecs::kInvalidTypeId; }
  friend bool operator==(const AssetType& a, const AssetType& b) { return a.id == b.id; }
};

template <class T>
AssetType asset_type() {
  return AssetType{ecs::type_id<T>(), ecs::type_name<T>()};
}

// Thrown where the program stops on a violated content invariant (a missing collection file, a handle of the wrong
// kind, a malformed labelled path). The message is the stop text.
class InvariantViolation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Logs the message at error level (target "asset") and throws InvariantViolation with it.
[[noreturn]] void stop_program(const std::string& message);

template <class T>
class Handle;

namespace detail {
struct DropSink;
struct HandleInner {
  std::uint64_t id = 0;
  AssetType type;
  std::string path;
  std::weak_ptr<DropSink> sink;
  ~HandleInner();
};
}  // namespace detail

// A handle whose asset kind is known only at run time.
class UntypedHandle {
 public:
  UntypedHandle() = default;
  explicit UntypedHandle(std::shared_ptr<detail::HandleInner> inner) : inner_(std::move(inner)) {}

  bool valid() const { return inner_ != nullptr; }
  explicit operator bool() const { return valid(); }
  std::uint64_t id() const { return inner_ ? inner_->id : 0; }
  AssetType type() const { return inner_ ? inner_->type : AssetType{}; }
  // The path the asset was requested under ("file.glb#Scene0" for a labelled part); empty for added assets.
  const std::string& path() const;
  long use_count() const { return inner_ ? inner_.use_count() : 0; }

  // The typed handle; a handle of another kind stops the program with the handle-type mismatch.
  template <class T>
  Handle<T> typed() const;

  friend bool operator==(const UntypedHandle& a, const UntypedHandle& b) { return a.id() == b.id(); }

  const std::shared_ptr<detail::HandleInner>& inner() const { return inner_; }

 private:
  std::shared_ptr<detail::HandleInner> inner_;
};

template <class T>
class Handle {
 public:
  Handle() = default;

  bool valid() const { return h_.valid(); }
  explicit operator bool() const { return valid(); }
  std::uint64_t id() const { return h_.id(); }
  const std::string& path() const { return h_.path(); }
  const UntypedHandle& untyped() const { return h_; }
  long use_count() const { return h_.use_count(); }

  friend bool operator==(const Handle& a, const Handle& b) { return a.id() == b.id(); }

 private:
  friend class UntypedHandle;
  explicit Handle(UntypedHandle h) : h_(std::move(h)) {}
  UntypedHandle h_;
};

[[noreturn]] void handle_type_mismatch(AssetType expected, AssetType found, const std::string& path);

template <class T>
Handle<T> UntypedHandle::typed() const {
  AssetType want = asset_type<T>();
  if (!inner_ || !(inner_->type == want)) handle_type_mismatch(want, type(), path());
  return Handle<T>(*this);
}

}  // namespace tw::asset

template <>
struct std::hash<tw::asset::UntypedHandle> {
  size_t operator()(const tw::asset::UntypedHandle& h) const noexcept { return std::hash<std::uint64_t>{}(h.id()); }
};
