/*
 * Turns a RON map of keys into dynamic asset entries, and turns each entry into asset handles.
 * Parsing only records paths; DynamicAsset::load later asks the server for them, and build
 * produces the final value. For a folder the order matters: load has to be called and the folder
 * has to finish loading before build can succeed, while file entries request their handles again
 * in build.
 */
#include "asset/dynamic.hpp"

#include <fmt/format.h>

#include "asset/text_loaders.hpp"
#include "serial/ron_value.hpp"

namespace tw::asset {

using serial::ron::Value;

std::string DynamicBuilt::describe() const {
  if (is_single()) return "Single(handle)";
  return fmt::format("Collection({} handles)", std::get<1>(value).size());
}

std::vector<UntypedHandle> DynamicAsset::load(const AssetServer& server) const {
  std::vector<UntypedHandle> out;
  if (const auto* f = std::get_if<DynamicFile>(&kind)) out.push_back(server.load_untyped(f->path));
  if (const auto* f = std::get_if<DynamicFiles>(&kind))
    for (const auto& p : f->paths) out.push_back(server.load_untyped(p));
  // A folder gives one handle, for the folder itself; the handles of its files are available only
  // through build.
  if (const auto* f = std::get_if<DynamicFolder>(&kind)) out.push_back(server.load_folder(f->path));
  return out;
}

serial::Result<DynamicBuilt> DynamicAsset::build(ecs::World& world) const {
  const auto* server = world.get_resource<AssetServer>();
  if (!server) return load_error("the asset server is missing");
  if (const auto* f = std::get_if<DynamicFile>(&kind)) return DynamicBuilt{server->load_untyped(f->path)};
  // Stays a collection even with one path or none, so is_single depends on the entry's kind and
  // not on the number of handles.
  if (const auto* f = std::get_if<DynamicFiles>(&kind)) {
    std::vector<UntypedHandle> hs;
    for (const auto& p : f->paths) hs.push_back(server->load_untyped(p));
    return DynamicBuilt{std::move(hs)};
  }
  const auto& folder = std::get<DynamicFolder>(kind);
  auto h = server->get_handle_untyped(folder.path);
  // Two failures are told apart: here the server has no handle for the path, and below it has one
  // but no LoadedFolder value behind it yet.
  if (!h) return load_error(fmt::format("the folder '{}' was not loaded", folder.path));
  const auto* loaded = server->get(h->typed<LoadedFolder>());
  if (!loaded) return load_error(fmt::format("the folder '{}' is not loaded", folder.path));
  return DynamicBuilt{loaded->handles};
}

std::string DynamicAsset::describe() const {
  if (const auto* f = std::get_if<DynamicFile>(&kind)) return fmt::format("File(path: \"{}\")", f->path);
  // The join text closes one quote and opens the next, so paths a and b print as Files(paths:
  // ["a", "b"]).
  if (const auto* f = std::get_if<DynamicFiles>(&kind))
    return fmt::format("Files(paths: [\"{}\"])", fmt::join(f->paths, "\", \""));
  return fmt::format("Folder(path: \"{}\")", std::get<DynamicFolder>(kind).path);
}

serial::Result<DynamicAssetFile> parse_dynamic_asset_file(std::string_view text) {
  auto doc = serial::ron::parse(text);
  if (!doc) return std::move(doc).error();
  const Value* root = &doc->root;
  // Unwraps the optional outer parentheses, which parse as an unnamed tuple with one item. A named
  // tuple, or one with more items, falls through to the map check and is refused.
  if (root->kind == Value::Kind::Tuple && root->text.empty() && root->items.size() == 1) root = &root->items[0];
  auto bad = [](const Value& v, std::string why) {
    return load_error(fmt::format("Could not read dynamic assets: {}:{}: {}", v.pos.line, v.pos.column, why));
  };
  if (root->kind != Value::Kind::Map) return bad(*root, "expected a map of keys to assets");
  DynamicAssetFile out;
  // A map's items alternate key and value, so entry n sits at 2n and 2n + 1.
  for (std::size_t i = 0; i + 1 < root->items.size(); i += 2) {
    const Value& k = root->items[i];
    const Value& v = root->items[i + 1];
    if (k.kind != Value::Kind::String) return bad(k, "a key must be a string");
    if (v.kind != Value::Kind::Struct)
      return bad(v, fmt::format("the entry of '{}' must be File, Files or Folder", k.text));
    // Gives null both for an absent field and for one that is not a string, so both cases end in
    // the same "needs a path" error.
    auto string_field = [&](std::string_view name) -> const std::string* {
      const Value* f = v.field(name);
      return f && f->kind == Value::Kind::String ? &f->text : nullptr;
    };
    DynamicAsset a;
    if (v.text == "File") {
      const std::string* p = string_field("path");
      if (!p) return bad(v, fmt::format("the File entry of '{}' needs a path", k.text));
      a.kind = DynamicFile{*p};
    } else if (v.text == "Folder") {
      const std::string* p = string_field("path");
      if (!p) return bad(v, fmt::format("the Folder entry of '{}' needs a path", k.text));
      a.kind = DynamicFolder{*p};
    } else if (v.text == "Files") {
      const Value* ps = v.field("paths");
      if (!ps || ps->kind != Value::Kind::List)
        return bad(v, fmt::format("the Files entry of '{}' needs paths", k.text));
      DynamicFiles files;
      for (const Value& p : ps->items) {
        if (p.kind != Value::Kind::String) return bad(p, "a path must be a string");
        files.paths.push_back(p.text);
      }
      a.kind = std::move(files);
    } else {
      return bad(v, fmt::format("unknown dynamic asset kind '{}' for '{}'", v.text, k.text));
    }
    // Repeated keys are not merged: each pair is appended, in file order.
    out.entries.emplace_back(k.text, std::move(a));
  }
  return out;
}

LoadResult DynamicAssetFileLoader::load(std::span<const std::uint8_t> bytes, LoadContext&) const {
  auto r = parse_dynamic_asset_file(as_text(bytes));
  if (!r) return std::move(r).error();
  return ErasedAsset::make(std::move(r.value()));
}

}  // namespace tw::asset
