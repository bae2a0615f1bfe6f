/*
 * Connects the ECS world to the layout solver, pointer dispatcher, text editor and quad builder.
 * In PreUpdate, pointers are picked against the rectangles of the last layout pass, and widgets,
 * observers, wheel scrolling and text editing react to the result. In PostUpdate the text input
 * parts are refreshed, then the Node hierarchy is flattened into a LayoutTree, solved and written
 * back as components. Drawing later reads the same UiLayoutState to build quads. A layout node id
 * is also the index into UiLayoutState::entities and result.computed, so these must be filled in
 * step.
 */
#include "ui/plugin.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "render/render.hpp"
#include "ui/render/ui_renderer.hpp"
#include "window/window.hpp"

namespace tw::ui {

using ecs::ChildOf;
using ecs::Children;
using ecs::World;

namespace {

// Interaction bookkeeping that lives between frames.
struct SliderGrab {
  // A drag is computed from the value right after the press plus the total horizontal travel in
  // physical pixels since then. It does not add to the current value, so rounding to the slider's
  // precision does not build up from frame to frame.
  Entity slider;
  float start_value = 0;
  float dx = 0;
};
struct UiPointerState {
  PointerDispatcher dispatcher;
  InteractionTracker tracker;
  // Keyed by pointer and button, the button stored as int and cast back when the dispatcher is
  // asked about it. An entry lives from the press until the button is up, even if the slider
  // despawns in between.
  std::map<std::pair<PointerId, int>, SliderGrab> slider_drags;
  ecs::MessageCursor wheel_cursor;
};

// Takes mutable access only when the value really differs, because mutable access counts as a
// change to systems that watch for one. Systems here can therefore write their results every frame
// without waking anything.
template <class T>
void set_if_neq(World& w, Entity e, const T& v) {
  const T* cur = w.get<T>(e);
  if (!cur)
    w.insert(e, v);
  else if (!(*cur == v))
    *w.get_mut<T>(e) = v;
}

// Tests e itself first, then its ancestors through ChildOf, and returns the closest match. The
// limit of 256 tests (e and 255 ancestors) ends the walk even if the parent links form a cycle.
std::optional<Entity> nearest_with(World& w, Entity e, auto has) {
  for (int guard = 0; guard < 256; ++guard) {
    if (has(e)) return e;
    const ChildOf* p = w.get<ChildOf>(e);
    if (!p) return std::nullopt;
    e = p->parent;
  }
  return std::nullopt;
}

// Turns the untyped PointerEvent into Pointer<Kind>, so that observers can subscribe to one kind
// of event by type.
template <class Kind>
void trigger(World& w, const PointerEvent& ev, const UiLayoutState& layout) {
  Pointer<Kind> p;
  p.pointer = ev.pointer;
  p.button = ev.button;
  p.position = ev.position;
  p.delta = ev.delta;
  if (ev.dragged) p.dragged = Entity::from_bits(*ev.dragged);
  (void)layout;
  const Entity target = Entity::from_bits(ev.target);
  // An observer run for an earlier event of the same batch may have despawned this target.
  if (w.contains(target)) w.trigger_targets(p, target);
}

// Track geometry of a slider: the thumb's travel in physical pixels.
struct Track {
  float min_x, max_x, thumb_center;
};

// The bounds are for the thumb's centre, so the content box is inset by half a thumb on each side.
// A slider at x 100, 200 wide, without border or padding and with a thumb 20 wide, gives 110 to
// 290, a travel of 180. Without a laid-out thumb child the thumb width counts as 0 and the
// slider's own centre stands in for the thumb's.
std::optional<Track> slider_track(World& w, Entity slider) {
  const ComputedNode* n = w.get<ComputedNode>(slider);
  if (!n) return std::nullopt;
  float thumb_w = 0, thumb_center = n->center().x;
  if (const Children* kids = w.get<Children>(slider))
    for (Entity c : *kids)
      if (w.has<SliderThumb>(c))
        if (const ComputedNode* t = w.get<ComputedNode>(c)) {
          thumb_w = t->size.x;
          thumb_center = t->center().x;
        }
  const float left = n->position.x + n->border.left + n->padding.left + thumb_w / 2;
  const float right = n->position.x + n->size.x - n->border.right - n->padding.right - thumb_w / 2;
  return Track{left, right, thumb_center};
}

// Stays silent when the value is already there, so ValueChange means a real change. The component
// is written before the trigger, so an observer that reads SliderValue agrees with the event.
void set_slider_value(World& w, Entity slider, float v) {
  const SliderValue* cur = w.get<SliderValue>(slider);
  if (cur && cur->value == v) return;
  set_if_neq(w, slider, SliderValue{v});
  w.trigger_targets(ValueChange{v}, slider);
}

// Returns a copy, which stays valid when the caller goes on to insert components.
template <class T>
T get_or(World& w, Entity e, T fallback = {}) {
  const T* v = w.get<T>(e);
  return v ? *v : fallback;
}

template <class T>
void insert_missing(World& w, Entity e, T value = {}) {
  if (!w.has<T>(e)) w.insert(e, std::move(value));
}

// A locked cursor belongs to the camera or the game: the UI must not hover or click under it.
bool cursor_locked(World& w) {
  for (const auto& win : w.query<const window::Window&, ecs::With<window::PrimaryWindow>>())
    if (win.cursor_options.grab_mode == window::CursorGrabMode::Locked) return true;
  return false;
}

// Applies the frame's events to checkboxes and sliders, searching upwards from each target so that
// a hit on a label or thumb reaches its widget. It runs before the typed pointer events are
// triggered, so an observer of Click already sees the new checkbox state.
void handle_widgets(World& w, UiPointerState& st, const std::vector<PointerEvent>& events) {
  std::set<std::pair<PointerId, int>> dragged_this_frame;
  for (const PointerEvent& ev : events) {
    const Entity target = Entity::from_bits(ev.target);
    // An observer of ValueChange, run earlier in this loop, may have despawned the target.
    if (!w.contains(target)) continue;
    const auto disabled = [&](Entity e) { return w.has<Disabled>(e); };
    if (ev.kind == PointerEventKind::Click && ev.button == PointerButton::Primary) {
      if (auto cb = nearest_with(w, target, [&](Entity e) { return w.has<Checkbox>(e); }); cb && !disabled(*cb)) {
        // The presence of Checked is the state. It is flipped first and then reported as 1 or 0.
        const bool now = !w.has<Checked>(*cb);
        if (now)
          w.insert(*cb, Checked{});
        else
          w.remove<Checked>(*cb);
        w.trigger_targets(ValueChange{now ? 1.0f : 0.0f}, *cb);
      }
    }
    if (ev.button != PointerButton::Primary) continue;
    const auto key = std::pair{ev.pointer, int(ev.button)};
    if (ev.kind == PointerEventKind::Press) {
      // A press can be delivered to several nodes. The first one that leads to an enabled,
      // laid-out slider claims this pointer and button, and further targets are ignored while the
      // entry exists.
      if (st.slider_drags.count(key)) continue;  // one slider per press
      auto slider = nearest_with(w, target, [&](Entity e) { return w.has<Slider>(e); });
      if (!slider || disabled(*slider)) continue;
      auto track = slider_track(w, *slider);
      if (!track) continue;
      const auto range = get_or<SliderRange>(w, *slider);
      // A slider without a SliderValue starts from the beginning of its range.
      const float value = get_or<SliderValue>(w, *slider, SliderValue{range.start}).value;
      // A press on the thumb grabs it where it is; a press on the track follows the slider's mode.
      const float v = w.has<SliderThumb>(target)
                          ? value
                          : slider_track_press(get_or<Slider>(w, *slider).track_click, value, ev.position.x,
                                               track->thumb_center, track->min_x, track->max_x, range,
                                               get_or<SliderStep>(w, *slider), get_or<SliderPrecision>(w, *slider));
      set_slider_value(w, *slider, v);
      // The grab starts from v, not from the old value: after a press on the track has moved the
      // slider, the drag continues from the new place.
      st.slider_drags[key] = SliderGrab{*slider, v, 0};
      set_if_neq(w, *slider, SliderDragState{true, v});
    } else if (ev.kind == PointerEventKind::Drag && !dragged_this_frame.count(key)) {
      // Every press target gets a Drag event; the movement counts once per pointer and frame.
      auto it = st.slider_drags.find(key);
      // The slider may have despawned while held. Its entry is left for the release loop below to
      // erase.
      if (it == st.slider_drags.end() || !w.contains(it->second.slider)) continue;
      dragged_this_frame.insert(key);
      SliderGrab& g = it->second;
      auto track = slider_track(w, g.slider);
      if (!track) continue;
      g.dx += ev.delta.x;
      const auto range = get_or<SliderRange>(w, g.slider);
      set_slider_value(
          w, g.slider,
          slider_drag(g.start_value, g.dx, track->max_x - track->min_x, range, get_or<SliderPrecision>(w, g.slider)));
    }
  }
  // Released buttons end their slider drags.
  for (auto it = st.slider_drags.begin(); it != st.slider_drags.end();) {
    // Asks the dispatcher whether the button is still held instead of waiting for a Release event,
    // because the loop above skips events whose target is gone. Running after that loop lets a
    // Drag from this frame still count.
    if (!st.dispatcher.press_targets(it->first.first, PointerButton(it->first.second))) {
      if (w.contains(it->second.slider)) set_if_neq(w, it->second.slider, SliderDragState{false, 0});
      it = st.slider_drags.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

// Runs one pass over the pointers: pick, dispatch, update interaction states, apply widgets,
// trigger typed events. The layout it picks against is from an earlier pass, so entities in it may
// have despawned since, hence the contains checks.
void ui_pointer_system(World& w) {
  auto& st = w.resource_mut<UiPointerState>();
  const auto& layout = w.resource<UiLayoutState>();
  // A copy, so that a locked cursor can be blanked for the UI without changing what other readers
  // of the resource see.
  PointerInputs inputs = w.resource<PointerInputs>();
  if (cursor_locked(w))
    for (PointerInput& p : inputs.pointers) {
      p.position.reset();
      p.pressed = p.just_pressed = {};
    }

  // Indexed by layout node id, as pick expects. Nodes without a Pickable keep its default.
  std::vector<Pickable> pickable(layout.entities.size());
  for (std::size_t i = 0; i < layout.entities.size(); ++i)
    if (const Pickable* p = w.get<Pickable>(layout.entities[i])) pickable[i] = *p;

  HoverMap hover;
  UiHoverMap ecs_hover;
  for (const PointerInput& p : inputs.pointers) {
    // The entries are made before the position check, so a pointer with no position gets an empty
    // list instead of being absent from the maps.
    auto& list = hover[p.id];
    auto& elist = ecs_hover.map[p.id];
    if (!p.position) continue;
    for (std::uint32_t n : pick(layout.result, pickable, *p.position)) {
      const Entity e = layout.entities[n];
      if (!w.contains(e)) continue;
      list.push_back(e.to_bits());
      elist.push_back(e);
    }
  }
  // Stored before anything is triggered, so observers run below and the wheel system after this
  // one read this frame's hover.
  w.insert_resource(std::move(ecs_hover));

  std::vector<PointerEvent> events;
  st.dispatcher.update(inputs.pointers, hover, events);

  // Interaction states see every node under the pointer, whatever its picking flags: a button's label on top
  // of it must not hide the button. Only a FocusPolicy::Block node with Interaction stops the pass.
  HoverMap under;
  const std::vector<Pickable> see_through(layout.entities.size(), Pickable{false, true});
  for (const PointerInput& p : inputs.pointers) {
    auto& list = under[p.id];
    if (!p.position) continue;
    for (std::uint32_t n : pick(layout.result, see_through, *p.position))
      if (w.contains(layout.entities[n])) list.push_back(layout.entities[n].to_bits());
  }
  std::vector<UiId> tracked;
  for (auto [e, i] : w.query<Entity, const Interaction&>()) {
    (void)i;
    tracked.push_back(e.to_bits());
  }
  // The callback returns nullopt for a node without Interaction, so it takes no part. A node with
  // Interaction but no FocusPolicy counts as Block, so a plain button stops the pass.
  auto states = st.tracker.update(inputs.pointers, under, tracked, [&](UiId id) -> std::optional<FocusPolicy> {
    const Entity e = Entity::from_bits(id);
    if (!w.has<Interaction>(e)) return std::nullopt;
    const FocusPolicy* fp = w.get<FocusPolicy>(e);
    return fp ? *fp : FocusPolicy::Block;
  });
  for (auto& [id, s] : states) {
    const Entity e = Entity::from_bits(id);
    // A disabled node gets no new state and keeps the one it had.
    if (w.contains(e) && !w.has<Disabled>(e)) set_if_neq(w, e, s);
  }

  handle_widgets(w, st, events);

  // The switch maps the runtime kind to a compile-time event type. The events are in a local
  // vector, so observers may change the world while it is walked.
  for (const PointerEvent& ev : events) {
    switch (ev.kind) {
      case PointerEventKind::Over:
        trigger<Over>(w, ev, layout);
        break;
      case PointerEventKind::Out:
        trigger<Out>(w, ev, layout);
        break;
      case PointerEventKind::Press:
        trigger<Press>(w, ev, layout);
        break;
      case PointerEventKind::Release:
        trigger<Release>(w, ev, layout);
        break;
      case PointerEventKind::Click:
        trigger<Click>(w, ev, layout);
        break;
      case PointerEventKind::DragStart:
        trigger<DragStart>(w, ev, layout);
        break;
      case PointerEventKind::Drag:
        trigger<Drag>(w, ev, layout);
        break;
      case PointerEventKind::DragEnter:
        trigger<DragEnter>(w, ev, layout);
        break;
      case PointerEventKind::DragOver:
        trigger<DragOver>(w, ev, layout);
        break;
      case PointerEventKind::DragLeave:
        trigger<DragLeave>(w, ev, layout);
        break;
      case PointerEventKind::Drop:
        trigger<DragDrop>(w, ev, layout);
        break;
      case PointerEventKind::DragEnd:
        trigger<DragEnd>(w, ev, layout);
        break;
    }
  }
}

// Syncs TextInputValue and the editor both ways: outside values go in first, then the pending keys
// edit the focused input and the result goes back out. In this order keys act on the newly set
// text instead of being overwritten by it.
void ui_text_input_system(World& w) {
  // Values set from outside (a screen's initial text) replace what the editor holds.
  for (auto [e, ti, v] : w.query<Entity, ecs::Mut<TextInput>, const TextInputValue&>()) {
    (void)e;
    // Compares through the read-only get() and calls get_mut() only on a difference, so an
    // untouched input is not marked as changed.
    if (ti.get().editor.value() != v.value) ti.get_mut().editor.set_value(v.value);
  }
  auto& keys = w.resource_mut<TextInputKeys>().keys;
  if (keys.empty()) return;
  std::vector<TextKeyInput> pending;
  // The queue is emptied before the focus checks, so keys typed while no editable input has the
  // focus are dropped, not saved for the next input that gets it.
  pending.swap(keys);
  const auto focused = w.resource<InputFocus>().focused;
  if (!focused || !w.contains(*focused) || w.has<Disabled>(*focused)) return;
  if (const TextInputInactive* in = w.get<TextInputInactive>(*focused); in && in->inactive) return;
  TextInput* ti = w.get_mut<TextInput>(*focused);
  if (!ti) return;
  // Submissions are held back until all keys are applied and the value is written. Observers then
  // read the final text, and whatever they do to the world cannot disturb the editor pointer in
  // use.
  std::vector<std::string> submitted;
  for (const TextKeyInput& k : pending)
    if (auto s = ti->editor.apply(k)) submitted.push_back(*s);
  set_if_neq(w, *focused, TextInputValue{ti->editor.value()});
  for (auto& s : submitted) w.trigger_targets(TextInputSubmit{s}, *focused);
}

namespace {

struct TextInputParts {
  Entity container, text, caret;
};

// Finds the container by its Name among the input's children, then the text and caret inside it by
// their marker components. The result is complete or nullopt, so callers need not check single
// parts.
std::optional<TextInputParts> text_input_parts(World& w, Entity input) {
  const Children* kids = w.get<Children>(input);
  if (!kids) return std::nullopt;
  for (Entity c : *kids) {
    const ecs::Name* n = w.get<ecs::Name>(c);
    if (!n || n->value != kTextInputOverflowName) continue;
    TextInputParts parts{c, Entity{}, Entity{}};
    if (const Children* inner = w.get<Children>(c))
      for (Entity g : *inner) {
        if (w.has<TextInputText>(g)) parts.text = g;
        if (w.has<TextInputCaret>(g)) parts.caret = g;
      }
    if (w.contains(parts.text) && w.contains(parts.caret)) return parts;
  }
  return std::nullopt;
}

}  // namespace

// Builds input > container > text and caret, and does nothing if the full set is already there.
void spawn_text_input_parts(World& w, Entity input) {
  if (text_input_parts(w, input)) return;
  Node container;
  container.flex_grow = 1;
  container.height = Val::Percent(100);
  container.align_items = AlignItems::Center;
  container.overflow = Overflow{OverflowAxis::Scroll, OverflowAxis::Visible};
  const Entity c = w.spawn(container, ScrollPosition{}, ecs::Name{std::string(kTextInputOverflowName)},
                           Pickable{false, true}, ecs::ChildOf{input})
                       .id();
  Node text;
  // Keeps an unwrapped line at its full width when it is longer than the container, so that there
  // is overflow to scroll.
  text.flex_shrink = 0;
  w.spawn(text, Text{}, TextLayout{Justify::Left, LineBreak::NoWrap}, TextInputText{}, Pickable{false, true},
          ecs::ChildOf{c});
  Node caret;
  // Out of the flex flow, so the caret does not push the text aside and can be placed by left
  // alone. It stays undisplayed until the display system finds the input focused and editable.
  caret.position_type = PositionType::Absolute;
  caret.width = Val::Px(2);
  caret.display = Display::None;
  w.spawn(caret, BackgroundColor{Color::white()}, TextInputCaret{}, Pickable::ignore(), ecs::ChildOf{c});
}

// Copies editor state into the part entities. It runs before layout in the same chain, so the text
// and caret it sets are laid out in the same frame, while the glyph positions it reads come from
// the layout pass before.
void ui_text_input_display_system(World& w) {
  // Collected first because the loop below inserts components, which should not happen while the
  // query is being walked.
  std::vector<Entity> inputs;
  for (auto [e, ti] : w.query<Entity, const TextInput&>()) {
    (void)ti;
    inputs.push_back(e);
  }
  const auto focused = w.resource<InputFocus>().focused;
  const float scale = w.resource<UiScale>().factor;
  for (Entity e : inputs) {
    auto parts = text_input_parts(w, e);
    if (!parts) continue;
    const TextInput& ti = *w.get<TextInput>(e);
    const TextFont font = get_or<TextFont>(w, e);
    const TextColor color = get_or<TextColor>(w, e);
    set_if_neq(w, parts->text, Text{ti.editor.value()});
    set_if_neq(w, parts->text, font);
    set_if_neq(w, parts->text, color);
    // The caret shows while the input has the focus and is editable; it sits after the cursor's text.
    const TextInputInactive inactive = get_or<TextInputInactive>(w, e);
    const bool show = focused == e && !inactive.inactive && !w.has<Disabled>(e);
    float x = 0;
    if (const ComputedText* ct = w.get<ComputedText>(parts->text)) {
      // Starts with the full text width, which is right for a cursor at the end, then takes the
      // first glyph at or after the cursor's byte. With glyphs at bytes 0, 1, 2, origins 0, 8, 16
      // and width 24, cursor 1 gives 8 and cursor 3 gives 24.
      x = ct->layout.size.x;
      for (const PositionedGlyph& g : ct->layout.glyphs)
        if (g.byte_index >= ti.editor.cursor()) {
          x = g.origin.x;
          break;
        }
    }
    // Edits a copy of the whole Node, so the other fields survive and set_if_neq can compare the
    // result.
    Node caret = *w.get<Node>(parts->caret);
    caret.display = show ? Display::Flex : Display::None;
    // Glyph positions are physical pixels but layout multiplies Px by the scale, so it is divided
    // out here: at scale 2, x 30 becomes Px 15.
    caret.left = Val::Px(x / scale);
    caret.height = Val::Px(font.font_size * 1.2f);
    caret.top = Val::Px(0);
    set_if_neq(w, parts->caret, caret);
    set_if_neq(w, parts->caret, BackgroundColor{color.color});
    // Keep the caret inside the visible part of the overflow container.
    if (const ComputedNode* cn = w.get<ComputedNode>(parts->container)) {
      ScrollPosition sp = get_or<ScrollPosition>(w, parts->container);
      const float view = cn->size.x * cn->inverse_scale_factor;
      const float caret_x = x / scale;
      // Scrolls just far enough; the 2 is the caret's width. With a view of 100, no scroll and the
      // caret at 130, the scroll becomes 32 and the caret covers 98 to 100. The upper limit is not
      // applied here, as compute_layout clamps to max_scroll.
      if (caret_x - sp.x > view - 2) sp.x = caret_x - view + 2;
      if (caret_x < sp.x) sp.x = caret_x;
      if (sp.x < 0) sp.x = 0;
      set_if_neq(w, parts->container, sp);
    }
  }
}

// Gives each wheel message to one scroll area. An area already at its end still takes the message;
// it is not passed on to an outer one.
void ui_wheel_scroll_system(World& w) {
  auto& st = w.resource_mut<UiPointerState>();
  const auto& msgs = w.resource<ecs::Messages<MouseWheelMessage>>();
  const auto hover = w.resource<UiHoverMap>().map;
  for (const MouseWheelMessage& m : ecs::read_messages(msgs, st.wheel_cursor)) {
    auto it = hover.find(kMousePointer);
    if (it == hover.end() || it->second.empty()) continue;
    // The nearest scrolling ancestor of the topmost hovered node that opted in takes the wheel.
    auto area = nearest_with(w, it->second.front(), [&](Entity e) {
      const Node* n = w.get<Node>(e);
      return n && w.has<ScrollPosition>(e) && w.has<WheelScroll>(e) &&
             (n->overflow.x == OverflowAxis::Scroll || n->overflow.y == OverflowAxis::Scroll);
    });
    if (!area) continue;
    const ComputedNode* cn = w.get<ComputedNode>(*area);
    if (!cn) continue;
    // Starts from the position the previous message left, so several messages in one frame add up.
    // max_scroll is from the last layout, and the next layout pass clamps again in case the
    // content has changed.
    const ScrollPosition next =
        scroll_by_wheel(*w.get<ScrollPosition>(*area), m.delta, m.unit, w.get<Node>(*area)->overflow, cn->max_scroll(),
                        w.get<WheelScroll>(*area)->line_pixels);
    set_if_neq(w, *area, next);
  }
}

namespace {

// Hidden by its own Visibility or, inheriting, by its parent's.
bool is_hidden(World& w, Entity e, bool parent_hidden) {
  const render::Visibility* v = w.get<render::Visibility>(e);
  if (!v || *v == render::Visibility::Inherited) return parent_hidden;
  // An explicit value other than Hidden shows the node even under a hidden parent.
  return *v == render::Visibility::Hidden;
}

// The image's size in pixels over the part the node shows; zero while it is not loaded.
Vec2 image_natural_size(const ImageNode& img, const asset::AssetServer* server) {
  if (!img.image || !server) return {0, 0};
  const asset::Image* im = server->get(img.image);
  if (!im) return {0, 0};
  // A 256x128 image shown from uv (0.5, 0) to (1, 1) measures 128x128. The absolute value keeps
  // the size positive when the uv corners are swapped to mirror the image.
  return {float(im->width) * std::fabs(img.uv_max.x - img.uv_min.x),
          float(im->height) * std::fabs(img.uv_max.y - img.uv_min.y)};
}

struct GatherCtx {
  World& w;
  LayoutTree& tree;
  UiLayoutState& st;
  UiFonts& fonts;
  const asset::AssetServer* server;
  float scale;
};

// Adds e and then its children depth first. The tree node and the entities entry are added
// together, which is what makes the id valid in both. The caller ensures that e has a Node. A
// child without one is skipped, and Nodes below it are roots of their own.
void gather(GatherCtx& g, Entity e, std::uint32_t parent, bool parent_hidden) {
  World& w = g.w;
  const Node* node = w.get<Node>(e);
  const std::uint32_t id = g.tree.add(*node, parent);
  g.st.entities.push_back(e);
  g.st.index[e] = id;
  LayoutNode& ln = g.tree[id];
  ln.hidden = is_hidden(w, e, parent_hidden);
  if (const ScrollPosition* sp = w.get<ScrollPosition>(e)) ln.scroll = *sp;
  if (const ZIndex* z = w.get<ZIndex>(e)) ln.z_index = z->value;
  if (const GlobalZIndex* gz = w.get<GlobalZIndex>(e)) ln.global_z_index = gz->value;
  // A node with both Text and ImageNode is measured as text. While its font is not available it
  // gets no measure function.
  if (const Text* text = w.get<Text>(e)) {
    const std::optional<TextFont> font = g.fonts.resolve(get_or<TextFont>(w, e), g.server);
    const TextLayout tl = get_or<TextLayout>(w, e);
    if (font) {
      std::shared_ptr<FontLibrary> lib = g.fonts.library;
      std::shared_ptr<TextLayoutCache> cache = g.fonts.shaping;
      // The tree keeps this function until its next clear(), when the Text component may already
      // have changed or gone, so the lambda owns copies and shares the library and cache.
      ln.measure = [lib, cache, value = text->value, font = *font, tl, scale = g.scale](
                       std::optional<float> kw, std::optional<float>, std::optional<float> avail) {
        // A width imposed by the parent wins over the room for wrapping. The known height is
        // ignored, as it does not affect where lines break.
        return cache->get(*lib, value, font, scale, kw ? kw : avail, tl).size;
      };
    }
  } else if (const ImageNode* img = w.get<ImageNode>(e)) {
    ln.measure = image_measure(image_natural_size(*img, g.server), g.scale);
  }
  // The recursion adds nodes and may move the tree's storage, which would leave ln dangling, so
  // the flag is copied first.
  const bool hidden = ln.hidden;
  if (const Children* kids = w.get<Children>(e))
    for (Entity c : *kids)
      if (w.has<Node>(c)) gather(g, c, id, hidden);
}

}  // namespace

// Looks in two generations of entries and shapes the text only if both miss. A hit in previous_
// moves to current_, so text used in every pass is shaped once and text that falls out of use
// disappears. The returned reference lasts until its entry is dropped by next_frame().
const TextLayoutInfo& TextLayoutCache::get(FontLibrary& fonts, const std::string& text, const TextFont& font,
                                           float scale, std::optional<float> max_width, TextLayout layout) {
  std::string key;
  key.reserve(text.size() + 32);
  // Fields go into the key as raw bytes of fixed size with the text last, so no separators are
  // needed and different inputs cannot run together into the same key.
  auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(font.font.id);
  put(font.font_size);
  put(font.weight);
  put(scale);
  // -1 stands for unbounded, so a real width must not be negative; ui_layout_system clamps its
  // width to 0 for this.
  put(max_width ? *max_width : -1.0f);
  put(layout.justify);
  put(layout.linebreak);
  key += text;
  if (auto it = current_.find(key); it != current_.end()) return it->second;
  if (auto it = previous_.find(key); it != previous_.end()) {
    // Moves the map node itself, so the layout is neither copied nor shaped again.
    auto node = previous_.extract(it);
    return current_.insert(std::move(node)).position->second;
  }
  return current_.emplace(std::move(key), layout_text(fonts, text, font, scale, max_width, layout)).first->second;
}

// Drops what was not asked for since the last call. Call it once per layout pass: a second call
// with no lookups between would throw away entries still in use.
void TextLayoutCache::next_frame() {
  previous_ = std::move(current_);
  current_.clear();
}

// Replaces an asset reference with the id of a font in the library. It returns nullopt while the
// asset is not loaded, when its bytes cannot be read as a font, or when the library does not know
// the id. Successful loads are remembered by asset id; a failed one is tried again on the next
// call.
std::optional<TextFont> UiFonts::resolve(const TextFont& font, const asset::AssetServer* server) {
  if (!library) return std::nullopt;
  TextFont out = font;
  if (font.asset) {
    if (auto it = from_assets.find(font.asset.id()); it != from_assets.end()) {
      out.font = it->second;
    } else {
      const asset::Font* f = server ? server->get(font.asset) : nullptr;
      if (!f) return std::nullopt;
      try {
        out.font = library->load(f->bytes, font.asset.path());
      } catch (const std::runtime_error& e) {
        spdlog::warn("UiFonts: {}", e.what());
        return std::nullopt;
      }
      from_assets.emplace(font.asset.id(), out.font);
    }
  }
  if (!library->has(out.font)) return std::nullopt;
  return out;
}

void ui_layout_system(World& w) {
  UiFonts& fonts = w.resource_mut<UiFonts>();
  const asset::AssetServer* server = w.get_resource<asset::AssetServer>();
  // Must come before the first measurement, so that the last pass's layouts are in previous_,
  // ready to be picked up again.
  fonts.shaping->next_frame();
  const float scale = w.resource<UiScale>().factor;
  const Vec2 viewport = w.resource<UiViewport>().size;
  UiLayoutState& st = w.resource_mut<UiLayoutState>();
  st.entities.clear();
  st.index.clear();
  // Kept between calls to reuse its storage; the clear() removes the nodes of the last pass.
  thread_local LayoutTree tree;
  tree.clear();
  std::vector<Entity> roots;
  for (auto [e, n] : w.query<Entity, const Node&>()) {
    (void)n;
    const ChildOf* p = w.get<ChildOf>(e);
    // A Node under a parent without Node starts its own tree, matching gather, which does not
    // descend through such parents.
    if (!p || !w.has<Node>(p->parent)) roots.push_back(e);
  }
  // Roots stack by global z-index, then z-index, then spawn order: later on top.
  const auto& order = w.resource<UiSpawnOrder>().order;
  // An entity with no recorded spawn order sorts after those that have one, and the entity index
  // settles remaining ties. compute_layout orders roots stably by z, so this order decides among
  // equals.
  auto stack_key = [&](Entity e) {
    const auto it = order.find(e);
    return std::tuple{get_or<GlobalZIndex>(w, e).value, get_or<ZIndex>(w, e).value,
                      it == order.end() ? ~std::uint64_t{0} : it->second, e.index()};
  };
  std::sort(roots.begin(), roots.end(), [&](Entity a, Entity b) { return stack_key(a) < stack_key(b); });
  GatherCtx g{w, tree, st, fonts, server, scale};
  for (Entity r : roots) gather(g, r, kNoNode, false);
  compute_layout(tree, viewport, scale, st.result);

  // Limits the warning to one per pass, however many nodes lack a font. Such a node keeps any
  // ComputedText it already had.
  bool warned_font = false;
  for (std::uint32_t i = 0; i < st.entities.size(); ++i) {
    const Entity e = st.entities[i];
    const ComputedNode& cn = st.result.computed[i];
    set_if_neq(w, e, cn);
    // Writes back the position that compute_layout clamped, for example after the content became
    // shorter.
    if (const ScrollPosition* sp = w.get<ScrollPosition>(e); sp && !(*sp == tree[i].scroll))
      *w.get_mut<ScrollPosition>(e) = tree[i].scroll;
    if (const Text* text = w.get<Text>(e)) {
      const std::optional<TextFont> font = fonts.resolve(get_or<TextFont>(w, e), server);
      if (!font) {
        if (!warned_font) spdlog::warn("ui_layout_system: text node {} has no loaded font", e.to_string());
        warned_font = true;
        continue;
      }
      // Text is laid out at the width its content box finally got: a node 200 wide with borders of
      // 1 and padding of 8 on each side leaves 182. Padding wider than the node would make this
      // negative, hence the clamp to 0.
      const float content_w = cn.size.x - cn.border.left - cn.border.right - cn.padding.left - cn.padding.right;
      const TextLayoutInfo& info = fonts.shaping->get(*fonts.library, text->value, *font, scale,
                                                      std::max(0.0f, content_w), get_or<TextLayout>(w, e));
      if (ComputedText* ct = w.get_mut<ComputedText>(e))
        ct->layout = info;
      else
        w.insert(e, ComputedText{info});
    }
  }
}

// Turns the last layout into quads. The visuals run parallel to the layout's nodes, so a despawned
// entity leaves a default entry instead of being removed, which would shift all later indices.
void collect_ui_quads(World& w, std::vector<UiQuad>& out, const ImageTextureLookup& textures) {
  UiFonts& fonts = w.resource_mut<UiFonts>();
  const UiLayoutState& st = w.resource<UiLayoutState>();
  std::vector<NodeVisual> visuals(st.entities.size());
  for (std::size_t i = 0; i < st.entities.size(); ++i) {
    const Entity e = st.entities[i];
    if (!w.contains(e)) continue;
    NodeVisual& v = visuals[i];
    if (const BackgroundColor* bg = w.get<BackgroundColor>(e)) v.background = bg->color;
    if (const BorderColor* bc = w.get<BorderColor>(e)) v.border_color = *bc;
    if (const ImageNode* img = w.get<ImageNode>(e)) {
      // An image asset draws once its texture is there; without a lookup (no renderer) as the default image.
      std::optional<std::uint32_t> tex = 0;
      if (img->image && textures) tex = textures(img->image.id());
      if (tex) v.image = ImageVisual{*tex, img->tint, img->uv_min, img->uv_max};
    }
    if (const ComputedText* ct = w.get<ComputedText>(e)) {
      // Points into the component itself, so ComputedText must not be added, removed or changed
      // before build_quads has run.
      v.text = &ct->layout;
      v.text_color = get_or<TextColor>(w, e).color;
      v.smoothing = get_or<TextFont>(w, e).smoothing;
    }
  }
  // Eviction runs before building, so no quad of this frame refers to glyphs that move.
  GlyphAtlas& atlas = *fonts.atlas;
  if (fonts.evict_pending) atlas.evict_unused();
  fonts.evict_pending = false;
  atlas.begin_frame();
  build_quads(st.result, visuals, *fonts.library, atlas, out);
  const float scale = w.resource<UiScale>().factor;
  // Glyphs rasterised for another scale are no longer wanted, but this call's quads already refer
  // to the atlas, so eviction waits for the next call. An atlas_scale of 0 marks the first call,
  // when there is nothing old to drop.
  if (fonts.atlas_scale != scale) fonts.evict_pending = fonts.atlas_scale != 0;
  fonts.atlas_scale = scale;
  if (atlas.wants_eviction()) fonts.evict_pending = true;
}

void render_ui(World& w, UiRenderer& renderer, bool target_srgb) {
  const asset::AssetServer* server = w.get_resource<asset::AssetServer>();
  std::vector<UiRenderer::AssetImage> in_use;
  for (const ImageNode& img : w.query<const ImageNode&>())
    if (img.image) in_use.push_back({img.image.id(), server ? server->get(img.image) : nullptr});
  // Must precede collect_ui_quads, whose lookup asks the renderer for these textures. It also runs
  // when there is no UiCamera and nothing is drawn.
  renderer.sync_asset_images(in_use);
  if (w.query<Entity, ecs::With<UiCamera>>().is_empty()) return;
  thread_local std::vector<UiQuad> quads;
  collect_ui_quads(w, quads, [&renderer](std::uint64_t id) { return renderer.asset_image(id); });
  renderer.draw(quads, *w.resource<UiFonts>().atlas, w.resource<UiViewport>().size, target_srgb);
}

void UiPlugin::build(app::App& app) {
  app.init_resource<UiScale>()
      .init_resource<UiViewport>()
      .init_resource<PointerInputs>()
      .init_resource<TextInputKeys>()
      .init_resource<UiFonts>()
      .init_resource<UiHoverMap>()
      .init_resource<UiLayoutState>()
      .init_resource<InputFocus>()
      .init_resource<DirectionalNavigationMap>()
      .init_resource<UiPointerState>()
      .init_resource<UiSpawnOrder>()
      .add_message<MouseWheelMessage>();
  // The order matters: wheel scrolling reads the hover map that the pointer system writes, and
  // text input comes last so that keys can reach an input focused by a pointer observer in the
  // same frame.
  app.add_systems(
      app::PreUpdate,
      app::systems(ui_pointer_system, ui_wheel_scroll_system, ui_text_input_system).chain().in_set(UiSystems::Input));
  app.add_systems(app::PostUpdate,
                  app::systems(ui_text_input_display_system, ui_layout_system).chain().in_set(UiSystems::Layout));
  // A text input builds its inner overflow node, text and caret when it appears; queued, so that the parts see
  // the value the spawn gave and stand as its children before the next system runs.
  app.add_observer([](ecs::On<ecs::Add, TextInput> ev, ecs::Commands cmd) {
    const Entity input = ev.entity();
    cmd.queue([input](ecs::World& w) {
      if (!w.contains(input)) return;
      // Without a value from the spawn, the editor's own text is used. A default value would make
      // the next sync overwrite that text.
      if (!w.has<TextInputValue>(input)) w.insert(input, TextInputValue{w.get<TextInput>(input)->editor.value()});
      spawn_text_input_parts(w, input);
    });
  });
  // A despawned entity cannot keep the focus, nor its place in the spawn order.
  // Another node leaving does not touch the focus: systems that run "when the focus changed" would fire for it.
  app.add_observer([](ecs::On<ecs::Remove, Node> ev, ecs::World& w) {
    if (w.resource<InputFocus>().focused == ev.entity()) w.resource_mut<InputFocus>().clear();
    w.resource_mut<UiSpawnOrder>().order.erase(ev.entity());
  });
  app.add_observer([](ecs::On<ecs::Add, Node> ev, ecs::World& w) {
    auto& o = w.resource_mut<UiSpawnOrder>();
    // The counter only goes up, so a Node that is removed and added again counts as the newest and
    // stacks on top among equals.
    o.order[ev.entity()] = o.next++;
  });
  // Required components, queued after the spawn so the entity's own values win.
  app.add_observer([](ecs::On<ecs::Add, Text> ev, ecs::Commands cmd) {
    cmd.queue([e = ev.entity()](World& w) {
      if (!w.contains(e)) return;
      // Inserting the Node also fires the Add observer above, which gives the entity its place in
      // the spawn order.
      insert_missing<Node>(w, e);
      insert_missing<TextFont>(w, e);
      insert_missing<TextColor>(w, e);
      insert_missing<TextLayout>(w, e);
    });
  });
  app.add_observer([](ecs::On<ecs::Add, ImageNode> ev, ecs::Commands cmd) {
    cmd.queue([e = ev.entity()](World& w) {
      if (w.contains(e)) insert_missing<Node>(w, e);
    });
  });
  app.add_observer([](ecs::On<ecs::Add, Button> ev, ecs::Commands cmd) {
    cmd.queue([e = ev.entity()](World& w) {
      if (!w.contains(e)) return;
      insert_missing<Node>(w, e);
      insert_missing<Interaction>(w, e, Interaction::None);
    });
  });
}

}  // namespace tw::ui
