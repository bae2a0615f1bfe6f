#pragma once
// A panel's live rows in one shape: a table of rows, each naming the marked nodes it keeps and what of the
// panel's source it shows there (a field of the source or a pure function of it), and one writer per kind of
// node (text, ink, border, fill, width, display, icon), each writing only what differs. A row whose value comes
// as an empty optional leaves its nodes as they are. The table is a system parameter; the system reads the
// panel's source and hands it over:
//
//   using PoleRows = PanelRows<TextRow<GridStatusText, pole_status_text>, InkRow<GridStatusText, pole_status_ink>>;
//   void update_pole(OpenPoles poles, ..., PoleRows rows) { rows.show(PoleSource{...}); }
//
// Tables nest (a PanelRows is itself a row), so panels that share rows share one table of them.
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "core_game/building_management/building_ui/panel_nodes.hpp"

namespace tarn {

// An icon row's value: the item whose icon shows, none to hide it.
struct ShownItem {
  std::optional<ItemType> item;
};

namespace panel_rows_detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Writes `value` (unwrapped from an optional, which when empty leaves the nodes alone).
template <class V, class Write>
void write_value(const V& value, Write&& write) {
  if constexpr (is_optional<V>::value) {
    if (value) write(*value);
  } else {
    write(value);
  }
}
}  // namespace panel_rows_detail

// One row: the nodes marked `M` that `Nodes` reaches, and the value `Value` gives of the source.
template <class M, auto Value, class Nodes, class Derived>
struct PanelRow {
  Nodes nodes;
  bool empty() const { return nodes.is_empty(); }
  template <class S>
  void show(const S& source) {
    panel_rows_detail::write_value(std::invoke(Value, source),
                                   [&](const auto& v) { static_cast<Derived&>(*this).write(v); });
  }
  static Derived from_params(Nodes nodes) { return Derived{{nodes}}; }
};

template <class M, auto Value>
struct TextRow : PanelRow<M, Value, MarkedTexts<M>, TextRow<M, Value>> {
  void write(const std::string& s) { set_texts(this->nodes, s); }
};
template <class M, auto Value>
struct InkRow : PanelRow<M, Value, MarkedInks<M>, InkRow<M, Value>> {
  void write(tw::ui::Color c) { set_text_colours(this->nodes, c); }
};
template <class M, auto Value>
struct BorderRow : PanelRow<M, Value, MarkedBorders<M>, BorderRow<M, Value>> {
  void write(tw::ui::Color c) { set_borders(this->nodes, c); }
};
template <class M>
using MarkedFills = tw::ecs::Query<tw::ecs::Mut<tw::ui::BackgroundColor>, tw::ecs::With<M>>;
template <class M, auto Value>
struct FillRow : PanelRow<M, Value, MarkedFills<M>, FillRow<M, Value>> {
  void write(tw::ui::Color c) {
    for (auto bg : this->nodes) bg.set_if_neq(tw::ui::BackgroundColor{c});
  }
};
template <class M>
using MarkedNodes = tw::ecs::Query<tw::ecs::Mut<tw::ui::Node>, tw::ecs::With<M>>;
// The width in percent of the parent (a bar's fill).
template <class M, auto Value>
struct WidthRow : PanelRow<M, Value, MarkedNodes<M>, WidthRow<M, Value>> {
  void write(float percent) {
    for (auto n : this->nodes)
      if (n.get().width != tw::ui::Val::Percent(percent)) n->width = tw::ui::Val::Percent(percent);
  }
};
// Shown (true) or taken out of the layout.
template <class M, auto Value>
struct DisplayRow : PanelRow<M, Value, MarkedNodes<M>, DisplayRow<M, Value>> {
  void write(bool shown) {
    const tw::ui::Display d = shown ? tw::ui::Display::Flex : tw::ui::Display::None;
    for (auto n : this->nodes)
      if (n.get().display != d) n->display = d;
  }
};
// The item's icon on an image node; stops without an icon for a shown item (see show_item_icon).
template <class M, auto Value>
struct IconRow {
  MarkedIcons<M> nodes;
  const ItemRegistry* items = nullptr;
  bool empty() const { return nodes.is_empty(); }
  template <class S>
  void show(const S& source) {
    panel_rows_detail::write_value(std::invoke(Value, source),
                                   [&](const ShownItem& s) { show_item_icons(nodes, items, s.item); });
  }
  static IconRow from_params(MarkedIcons<M> nodes, std::optional<tw::ecs::Res<ItemRegistry>> items) {
    return IconRow{nodes, items ? &items->get() : nullptr};
  }
};

// A table of rows, shown in order from one source.
template <class... Rows>
struct PanelRows {
  std::tuple<Rows...> rows;
  // No node of any row: the panel's nodes are not there (yet).
  bool empty() const {
    return std::apply([](const auto&... r) { return (r.empty() && ...); }, rows);
  }
  template <class S>
  void show(const S& source) {
    std::apply([&](auto&... r) { (r.show(source), ...); }, rows);
  }
  static PanelRows from_params(Rows... r) { return PanelRows{{r...}}; }
};

}  // namespace tarn
