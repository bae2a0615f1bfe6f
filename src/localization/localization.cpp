#include "localization/localization.hpp"

#include <string>
#include <utility>
#include <variant>

namespace tarn {

namespace {
using tw::serial::toml::Node;
using tw::serial::toml::ReadError;

// The tag node of a `ui` value, or nullptr when it has none.
Node* tag_node(Node& n) {
  if (n.kind == Node::Kind::Table) {
    for (std::size_t k = 0; k < n.keys.size(); ++k)
      if (n.keys[k] == "type") return &n.items[k];
    return nullptr;
  }
  if (n.kind == Node::Kind::Array && !n.items.empty()) return &n.items[0];
  return nullptr;
}
// The label set after its tag. Errors of the texts carry no key or position of their own: the building
// table's reader gives them the `ui` value's position and key. In the array form the texts after the tag
// must be exactly the record's.
bool read_label_set(const Node& n, BuildingUi& out, ReadError& err) {
  if (!tw::serial::toml::read_described(n, out, err)) {
    if (err.keys.empty() || err.keys.front() != "type") {
      err.keys.clear();
      err.span.reset();
    }
    return false;
  }
  if (n.kind != Node::Kind::Array) return true;
  const std::size_t texts = n.items.size() - 1;
  const std::size_t fields =
      std::visit([](const auto& r) { return tw::serial::desc_v<std::decay_t<decltype(r)>>.field_count(); }, out);
  if (texts <= fields) return true;
  tw::serial::Error e = tw::serial::invalid_length(texts, std::to_string(fields) + " elements in sequence");
  err = ReadError{};
  err.kind = e.kind;
  err.message = std::move(e.message);
  return false;
}
}  // namespace

bool tw_toml_read(tw::serial::Tag<BuildingUi>, const Node& n, BuildingUi& out, ReadError& err) {
  if (n.kind == Node::Kind::Datetime) {
    tw::serial::Error e = tw::serial::missing_field("type");
    err.kind = e.kind;
    err.message = std::move(e.message);
    return false;
  }
  const Node* tag = nullptr;
  if (n.kind == Node::Kind::Table)
    tag = n.find("type");
  else if (n.kind == Node::Kind::Array && !n.items.empty())
    tag = &n.items[0];
  if (tag && tag->kind == Node::Kind::Integer && !tag->negative && tag->mag >= kBuildingUiTypes.size()) {
    err.kind = tw::serial::ErrorKind::InvalidValue;
    err.message = "invalid value: " + tw::serial::toml::describe(*tag) + ", expected " +
                  tw::serial::variant_range_text(kBuildingUiTypes.size());
    if (n.kind == Node::Kind::Table) err.keys = {"type"};
    if (tag->has_span) err.span = tag->span;
    return false;
  }
  if (tag && tag->kind == Node::Kind::Integer && !tag->negative) {
    // The index form: read as if the tag had been written as the label set's name.
    Node named = n;
    Node* t = tag_node(named);
    t->kind = Node::Kind::String;
    t->text = std::string(kBuildingUiTypes[static_cast<std::size_t>(tag->mag)]);
    t->mag = 0;
    return read_label_set(named, out, err);
  }
  return read_label_set(n, out, err);
}

const BuildingDetails* find_building(const Buildings& buildings, std::string_view id) {
  const BuildingDetails* found = nullptr;
  tw::serial::for_each_field(tw::serial::desc_v<Buildings>, [&](const auto& fd, std::size_t) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if constexpr (std::is_same_v<M, BuildingDetails>) {
      if (!found && fd.name == id) found = &fd.get(buildings);
    }
  });
  return found;
}

const ItemDetails* find_item(const Items& items, std::string_view id) {
  const ItemDetails* found = nullptr;
  tw::serial::for_each_field(tw::serial::desc_v<Items>, [&](const auto& fd, std::size_t) {
    if (!found && fd.name == id) found = &fd.get(items);
  });
  return found;
}

const ItemDetails* item_by_kind(const Items& items, std::size_t kind) {
  const ItemDetails* found = nullptr;
  tw::serial::for_each_field(tw::serial::desc_v<Items>, [&](const auto& fd, std::size_t pos) {
    if (pos == kind) found = &fd.get(items);
  });
  return found;
}

}  // namespace tarn
