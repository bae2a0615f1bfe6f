#pragma once
// Pointer picking, the hover map, pointer events (hover, press, click, drag and drop) and Interaction states.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ui/focus.hpp"
#include "ui/layout.hpp"

namespace tw::ui {

using PointerId = std::uint64_t;
constexpr PointerId kMousePointer = 0;

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };
constexpr std::size_t kPointerButtons = 3;

// One pointer's state this frame, in physical window pixels.
struct PointerInput {
  PointerId id = kMousePointer;
  std::optional<Vec2> position;  // none while outside the window
  std::array<bool, kPointerButtons> pressed{};
  // Pressed since the last frame, as the input's events tell: a click shorter than a frame is down and up again
  // by the frame, which `pressed` alone cannot show. Inputs without events leave it false.
  std::array<bool, kPointerButtons> just_pressed{};
};

// What a button did since the last frame, from whether it was held then and this frame's input: let go first
// (pressed again within the frame), pressed, and let go at the end. A press counts once whatever the frame time.
struct ButtonSteps {
  bool release_first = false;
  bool press = false;
  bool release = false;
};
ButtonSteps button_steps(const PointerInput& in, std::size_t button, bool was_held);

// Picking flags of a node. Nodes are pickable by default: hoverable and blocking what lies below.
struct Pickable {
  bool should_block_lower = true;
  bool is_hoverable = true;
  static constexpr Pickable ignore() { return Pickable{false, false}; }
};

// Nodes under `p`, topmost first, up to and including the first that blocks lower nodes. Non-hoverable
// nodes are left out of the list but still block when they say so. `pickable` is indexed by node
// (missing entries count as the default).
std::vector<std::uint32_t> pick(const LayoutResult& layout, const std::vector<Pickable>& pickable, Vec2 p);

// For every pointer, the nodes under it, topmost first.
using HoverMap = std::map<PointerId, std::vector<UiId>>;

enum class PointerEventKind : std::uint8_t {
  Over,
  Out,
  Press,
  Release,
  Click,
  DragStart,
  Drag,
  DragEnter,
  DragOver,
  DragLeave,
  Drop,
  DragEnd
};

struct PointerEvent {
  PointerEventKind kind;
  UiId target;  // the entity the event is for (observers bubble it up the hierarchy)
  PointerId pointer = kMousePointer;
  PointerButton button = PointerButton::Primary;
  Vec2 position;
  Vec2 delta;                   // Drag: movement since the last drag event; DragEnd: total distance
  std::optional<UiId> dragged;  // DragEnter/Over/Leave, Drop: the entity being dragged
};

// Turns pointer states and the hover map into events. Per pointer and frame, in this order: Out, Over;
// Press; DragStart (first movement with a button held), Drag, DragLeave, DragEnter, DragOver;
// Release, Click (released over an entity the press hit), then for a drag: Drop on each entity under
// the pointer, DragEnd on the dragged entity, DragLeave on each entity it was over.
class PointerDispatcher {
 public:
  void update(const std::vector<PointerInput>& pointers, const HoverMap& hover, std::vector<PointerEvent>& out);

  bool is_dragging(PointerId p, PointerButton b) const;
  // Entities the pointer's press of `b` hit, while the button is held.
  const std::vector<UiId>* press_targets(PointerId p, PointerButton b) const;

 private:
  struct Button {
    bool held = false;
    std::vector<UiId> press_targets;
    Vec2 press_pos;
    bool dragging = false;
    std::vector<UiId> drag_over;
  };
  struct State {
    std::vector<UiId> hovered;
    bool has_pos = false;
    Vec2 pos;
    std::array<Button, kPointerButtons> buttons;
  };
  std::map<PointerId, State> state_;
};

enum class Interaction : std::uint8_t { None, Hovered, Pressed };
enum class FocusPolicy : std::uint8_t { Block, Pass };

// Interaction states of the nodes that track one, from the hover map and the primary button. A press keeps
// its nodes Pressed while the button is held; a Block node hides the nodes below it from this pass.
class InteractionTracker {
 public:
  // `policy(id)` is the node's focus policy, or nullopt when the node has no Interaction. Returns the new
  // state of every tracked node that was passed in `tracked`.
  std::map<UiId, Interaction> update(const std::vector<PointerInput>& pointers, const HoverMap& hover,
                                     const std::vector<UiId>& tracked,
                                     const std::function<std::optional<FocusPolicy>(UiId)>& policy);

 private:
  std::set<UiId> pressed_;
  std::map<PointerId, bool> was_held_;
};

}  // namespace tw::ui
