/*
 * Turns per-frame pointer state into events and interaction states. The walk in pick finds the
 * nodes under a point, and lists of hit entities reach both classes as a HoverMap.
 * PointerDispatcher compares each pointer's stored State with the new input, while
 * InteractionTracker keeps its own record of held buttons, so the two share no state. Both read
 * presses through button_steps. Each update overwrites the state it compares against, so a second
 * call in the same frame would see no change.
 */
#include "ui/pointer.hpp"

#include <algorithm>

namespace tw::ui {

std::vector<std::uint32_t> pick(const LayoutResult& layout, const std::vector<Pickable>& pickable, Vec2 p) {
  std::vector<std::uint32_t> hits;
  for (auto it = layout.draw_order.rbegin(); it != layout.draw_order.rend(); ++it) {
    const std::uint32_t n = *it;
    const ComputedNode& c = layout.computed[n];
    // A node that is hidden or clipped away at `p` is passed over before its flags are read, so it
    // cannot block what lies below it.
    if (!c.visible || !c.contains(p)) continue;
    const Pickable pk = n < pickable.size() ? pickable[n] : Pickable{};
    if (pk.is_hoverable) hits.push_back(n);
    if (pk.should_block_lower) break;
  }
  return hits;
}

namespace {

bool contains(const std::vector<UiId>& v, UiId id) { return std::find(v.begin(), v.end(), id) != v.end(); }

}  // namespace

// Example: not held, `just_pressed` set and `pressed` false gives press and release, a whole click
// in one frame. Held with both set gives release_first and press, and the button stays down. Held
// with only `just_pressed` set gives all three steps.
ButtonSteps button_steps(const PointerInput& in, std::size_t b, bool was_held) {
  const bool down = in.pressed[b], again = was_held && in.just_pressed[b];
  ButtonSteps s;
  s.release_first = again;
  s.press = again || (!was_held && (down || in.just_pressed[b]));
  s.release = !down && (was_held || s.press);
  return s;
}

bool PointerDispatcher::is_dragging(PointerId p, PointerButton b) const {
  auto it = state_.find(p);
  return it != state_.end() && it->second.buttons[std::size_t(b)].dragging;
}

// The result points into state_, so a later update can change the list or, once the pointer is
// gone, destroy it.
const std::vector<UiId>* PointerDispatcher::press_targets(PointerId p, PointerButton b) const {
  auto it = state_.find(p);
  if (it == state_.end() || !it->second.buttons[std::size_t(b)].held) return nullptr;
  return &it->second.buttons[std::size_t(b)].press_targets;
}

void PointerDispatcher::update(const std::vector<PointerInput>& given, const HoverMap& hover,
                               std::vector<PointerEvent>& out) {
  static const std::vector<UiId> kNone;
  // A pointer that is no longer reported (a touch lifted, a device gone) leaves and lets go of its buttons
  // once: Out, and DragEnd for a drag, but no Release or Click over anything.
  std::vector<PointerInput> pointers = given;
  std::vector<PointerId> gone;
  for (auto& [id, st] : state_) {
    const bool reported = std::any_of(given.begin(), given.end(), [&](const PointerInput& p) { return p.id == id; });
    if (!reported) {
      PointerInput last;
      last.id = id;
      pointers.push_back(last);
      gone.push_back(id);
    }
  }
  for (const PointerInput& in : pointers) {
    State& st = state_[in.id];
    auto hit = hover.find(in.id);
    const std::vector<UiId>& now = in.position && hit != hover.end() ? hit->second : kNone;
    // Without a position, events carry the last known one.
    const Vec2 pos = in.position.value_or(st.pos);
    auto emit = [&](PointerEventKind k, UiId target, PointerButton b, Vec2 delta = {},
                    std::optional<UiId> dragged = std::nullopt) {
      out.push_back(PointerEvent{k, target, in.id, b, pos, delta, dragged});
    };

    for (UiId id : st.hovered)
      if (!contains(now, id)) emit(PointerEventKind::Out, id, PointerButton::Primary);
    for (UiId id : now)
      if (!contains(st.hovered, id)) emit(PointerEventKind::Over, id, PointerButton::Primary);
    st.hovered = now;

    // The first position ever reported is no movement, because there is nothing to measure it
    // from.
    const bool moved = st.has_pos && in.position && (pos.x != st.pos.x || pos.y != st.pos.y);
    const Vec2 delta{pos.x - st.pos.x, pos.y - st.pos.y};

    for (std::size_t b = 0; b < kPointerButtons; ++b) {
      Button& btn = st.buttons[b];
      const auto button = PointerButton(b);
      auto press = [&] {
        btn.held = true;
        btn.press_targets = now;
        btn.press_pos = pos;
        btn.dragging = false;
        btn.drag_over.clear();
        for (UiId id : now) emit(PointerEventKind::Press, id, button);
      };
      // Reads press_targets and drag_over before the reset at its end. A Click needs the entity in
      // both the press list and the current hover list.
      auto release = [&] {
        for (UiId id : now) emit(PointerEventKind::Release, id, button);
        for (UiId id : now)
          if (contains(btn.press_targets, id)) emit(PointerEventKind::Click, id, button);
        if (btn.dragging) {
          for (UiId id : btn.drag_over)
            for (UiId d : btn.press_targets) emit(PointerEventKind::Drop, id, button, {}, d);
          const Vec2 total{pos.x - btn.press_pos.x, pos.y - btn.press_pos.y};
          for (UiId d : btn.press_targets) emit(PointerEventKind::DragEnd, d, button, total);
          for (UiId id : btn.drag_over)
            for (UiId d : btn.press_targets) emit(PointerEventKind::DragLeave, id, button, {}, d);
        }
        btn = Button{};
      };
      const ButtonSteps steps = button_steps(in, b, btn.held);
      if (steps.release_first) release();
      if (steps.press) press();
      // A press that hit nothing never becomes a drag.
      if (btn.held && moved && !btn.press_targets.empty()) {
        if (!btn.dragging) {
          btn.dragging = true;
          for (UiId id : btn.press_targets) emit(PointerEventKind::DragStart, id, button);
        }
        for (UiId id : btn.press_targets) emit(PointerEventKind::Drag, id, button, delta);
      }
      // Runs without movement too: nodes can shift under a resting pointer, which gives DragEnter
      // or DragLeave, while DragOver for a node already entered needs movement.
      if (btn.dragging) {
        std::vector<UiId> over;
        // The pressed entities are left out, so a dragged entity is not its own drop target.
        for (UiId id : now)
          if (!contains(btn.press_targets, id)) over.push_back(id);
        for (UiId id : btn.drag_over)
          if (!contains(over, id))
            for (UiId d : btn.press_targets) emit(PointerEventKind::DragLeave, id, button, {}, d);
        for (UiId id : over) {
          const bool entered = !contains(btn.drag_over, id);
          if (entered)
            for (UiId d : btn.press_targets) emit(PointerEventKind::DragEnter, id, button, {}, d);
          if (entered || moved)
            for (UiId d : btn.press_targets) emit(PointerEventKind::DragOver, id, button, {}, d);
        }
        btn.drag_over = std::move(over);
      }
      // Comes last so that this frame's movement and drag_over are settled before Drop and DragEnd
      // use them.
      if (steps.release) release();
    }
    // Stored only now, because the steps above compare with the old position. It survives leaving
    // the window, so coming back elsewhere counts as movement.
    if (in.position) {
      st.pos = *in.position;
      st.has_pos = true;
    }
  }
  for (PointerId id : gone) state_.erase(id);
}

// pressed_ is one set for all pointers: it fills on a press and empties only when no given pointer
// holds the primary button.
std::map<UiId, Interaction> InteractionTracker::update(const std::vector<PointerInput>& pointers, const HoverMap& hover,
                                                       const std::vector<UiId>& tracked,
                                                       const std::function<std::optional<FocusPolicy>(UiId)>& policy) {
  std::map<UiId, Interaction> result;
  for (UiId id : tracked) result[id] = Interaction::None;
  bool any_held = false;
  for (const PointerInput& p : pointers) {
    // A press within the frame shows its nodes Pressed for this one frame.
    const bool just_pressed = button_steps(p, 0, was_held_[p.id]).press;
    const bool held = p.pressed[0] || just_pressed;
    // Must follow the button_steps call, which needs last frame's value.
    was_held_[p.id] = p.pressed[0];
    any_held |= held;
    auto it = hover.find(p.id);
    if (!p.position || it == hover.end()) continue;
    for (UiId id : it->second) {
      const auto pol = policy(id);
      // A node without a policy neither gets a state nor blocks the nodes below it.
      if (!pol) continue;
      if (just_pressed) pressed_.insert(id);
      // Pressed set by an earlier pointer is not lowered to Hovered by a later one.
      if (auto r = result.find(id); r != result.end() && r->second != Interaction::Pressed)
        r->second = pressed_.count(id) && held ? Interaction::Pressed : Interaction::Hovered;
      if (*pol == FocusPolicy::Block) break;
    }
  }
  if (!any_held) pressed_.clear();
  // Covers pressed nodes the pointer has since slid off, which the hover walk did not reach.
  for (UiId id : pressed_)
    if (auto r = result.find(id); r != result.end()) r->second = Interaction::Pressed;
  return result;
}

}  // namespace tw::ui
