#pragma once
// Static asset collections: records of handles to files at fixed paths. A collection lists its fields once,
//   static auto fields() { return std::tuple{path_field(&C::a, "x.ron"), folder_field(&C::b, "dir", "C.b")}; }
// and gets its load step (one untyped request per field, in order) and create step (each path requested again
// as the field's kind, which returns the loaded asset's handle) from the helpers below.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "asset/dynamic.hpp"
#include "asset/handle.hpp"
#include "asset/server.hpp"
#include "ecs/world.hpp"

namespace tarn {

using tw::asset::Handle;
using tw::asset::UntypedHandle;

template <class C, class T>
struct PathField {
  Handle<T> C::*member;
  std::string_view path;
};

template <class C, class T>
struct FolderField {
  std::vector<Handle<T>> C::*member;
  std::string_view path;
  std::string_view field_name;  // "Tier1TriggerAssets.triggers", for the stop message
};

template <class C, class T>
constexpr PathField<C, T> path_field(Handle<T> C::*m, std::string_view path) {
  return {m, path};
}
template <class C, class T>
constexpr FolderField<C, T> folder_field(std::vector<Handle<T>> C::*m, std::string_view path, std::string_view name) {
  return {m, path, name};
}

const tw::asset::AssetServer& require_asset_server(tw::ecs::World& w);

template <class C, class T>
void load_field(const tw::asset::AssetServer& s, const PathField<C, T>& f, std::vector<UntypedHandle>& out) {
  out.push_back(s.load_untyped(f.path));
}
template <class C, class T>
void load_field(const tw::asset::AssetServer& s, const FolderField<C, T>& f, std::vector<UntypedHandle>& out) {
  out.push_back(s.load_folder(f.path));
}

template <class C, class T>
void create_field(const tw::asset::AssetServer& s, const PathField<C, T>& f, C& out) {
  out.*(f.member) = s.load<T>(f.path);
}
template <class C, class T>
void create_field(const tw::asset::AssetServer& s, const FolderField<C, T>& f, C& out) {
  auto h = s.get_handle_untyped(f.path);
  if (!h)
    tw::asset::stop_program(fmt::format(
        "Folders are only supported when using a loading state. Consider using 'paths' for {}.", f.field_name));
  const auto* folder = s.get(h->template typed<tw::asset::LoadedFolder>());
  if (!folder) tw::asset::stop_program(fmt::format("The folder '{}' of {} is not loaded", f.path, f.field_name));
  std::vector<Handle<T>> list;
  for (const auto& file : folder->handles) list.push_back(file.template typed<T>());
  out.*(f.member) = std::move(list);
}

// The load step: one handle per field, in declaration order.
template <class C>
std::vector<UntypedHandle> load_fields(tw::ecs::World& w) {
  const auto& server = require_asset_server(w);
  std::vector<UntypedHandle> out;
  std::apply([&](const auto&... f) { (load_field(server, f, out), ...); }, C::fields());
  return out;
}

// The create step. The dynamic-asset registry must be present (static collections read nothing from it).
template <class C>
C create_fields(tw::ecs::World& w) {
  const auto& server = require_asset_server(w);
  if (!w.contains_resource<tw::asset::DynamicAssets>())
    tw::asset::stop_program(fmt::format("The resource tw::asset::DynamicAssets is missing; it is needed to create {}",
                                        tw::ecs::type_name<C>()));
  C out{};
  std::apply([&](const auto&... f) { (create_field(server, f, out), ...); }, C::fields());
  return out;
}

// The members every static collection declares.
#define TARN_STATIC_COLLECTION(C)                                                                                \
  static std::vector<::tw::asset::UntypedHandle> load(::tw::ecs::World& w) { return ::tarn::load_fields<C>(w); } \
  static C create(::tw::ecs::World& w) { return ::tarn::create_fields<C>(w); }

}  // namespace tarn
