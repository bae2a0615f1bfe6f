#pragma once
// The UI on the ECS: nodes are entities (ChildOf/Children), the layout runs in PostUpdate, pointer input is
// turned into Interaction states and entity events in PreUpdate, widgets react to them, and render_ui draws
// the last layout through the UI camera after the 3D scene.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app.hpp"
#include "ui/draw.hpp"
#include "ui/focus.hpp"
#include "ui/layout.hpp"
#include "ui/pointer.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"

namespace tw::ui {

class UiRenderer;

using ecs::Entity;
using InputFocus = BasicInputFocus<Entity>;
using DirectionalNavigationMap = BasicDirectionalNavigationMap<Entity>;

// ---- Resources ----
// Size in physical pixels of the window the UI covers; the window layer keeps it current.
struct UiViewport {
  Vec2 size{1280, 720};
};
// This frame's pointer states (mouse and touches), written by the input layer before PreUpdate.
struct PointerInputs {
  std::vector<PointerInput> pointers;
};
// Keys for the focused text input this frame; the UI consumes them.
struct TextInputKeys {
  std::vector<TextKeyInput> keys;
};
// A mouse-wheel movement, as the input layer reports it.
struct MouseWheelMessage {
  Vec2 delta;
  WheelUnit unit = WheelUnit::Line;
};
// Shaped texts of this frame and the last, so unchanged labels are not shaped again every frame.
class TextLayoutCache {
 public:
  const TextLayoutInfo& get(FontLibrary& fonts, const std::string& text, const TextFont& font, float scale,
                            std::optional<float> max_width, TextLayout layout);
  void next_frame();  // forgets what was not used since the previous call
  std::size_t size() const { return current_.size() + previous_.size(); }

 private:
  std::unordered_map<std::string, TextLayoutInfo> current_, previous_;
};

// Fonts, the glyph atlas and the shaping cache shared by layout and rendering.
struct UiFonts {
  std::shared_ptr<FontLibrary> library = std::make_shared<FontLibrary>();
  std::shared_ptr<GlyphAtlas> atlas = std::make_shared<GlyphAtlas>();
  std::shared_ptr<TextLayoutCache> shaping = std::make_shared<TextLayoutCache>();
};
// The nodes under each pointer, topmost first.
struct UiHoverMap {
  std::map<PointerId, std::vector<Entity>> map;
};
// The last layout: node index to entity and back.
struct UiLayoutState {
  LayoutResult result;
  std::vector<Entity> entities;
  std::map<Entity, std::uint32_t> index;
};

// ---- Components (besides the style types of style.hpp, text_style.hpp, draw.hpp and widgets.hpp) ----
struct UiCamera {};  // the UI is drawn only while an entity carries it
// Shaped text of a Text node, kept by the layout for drawing.
struct ComputedText {
  TextLayoutInfo layout;
};
// A single-line text input: its editor. On insertion it gets TextInputValue (if missing) and a child named
// kTextInputOverflowName that scrolls horizontally and holds the text and the caret. TextInputValue is the
// value both ways: keys typed while the input has the focus (and is not TextInputInactive) change it, and a
// value written from outside replaces the editor's. No filter is applied.
struct TextInput {
  TextInputEditor editor;
};
struct TextInputText {};   // the text node inside the overflow container
struct TextInputCaret {};  // the caret node inside the overflow container
struct TextInputSubmit {  // entity event on the input when Enter is pressed while it has the focus
  std::string value;
  static constexpr bool auto_propagate = true;
};
struct ValueChange {  // entity event on a slider or checkbox whose value the user changed
  float value = 0;
  static constexpr bool auto_propagate = true;
};

// ---- Pointer events: entity events that bubble up ChildOf ----
struct Over {};
struct Out {};
struct Press {};
struct Release {};
struct Click {};
struct DragStart {};
struct Drag {};
struct DragEnter {};
struct DragOver {};
struct DragLeave {};
struct DragDrop {};
struct DragEnd {};

template <class Kind>
struct Pointer {
  PointerId pointer = kMousePointer;
  PointerButton button = PointerButton::Primary;
  Vec2 position;                 // physical pixels
  Vec2 delta;                    // Drag: since the last drag event; DragEnd: from the press
  std::optional<Entity> dragged; // DragEnter/Over/Leave, DragDrop
  static constexpr bool auto_propagate = true;
};

// Moves the UI focus along the map. The focus is marked changed only when it moves, so systems that run
// "when the focus changed" do not fire for a direction without a neighbour.
inline NavigationResult navigate_focus(ecs::ResMut<InputFocus>& focus, const DirectionalNavigationMap& map,
                                       CompassOctant d) {
  InputFocus probe = focus.get();
  const NavigationResult r = map.navigate(probe, d);
  if (r == NavigationResult::Moved) *focus = probe;
  return r;
}

// System sets, for ordering game systems around the UI's steps.
enum class UiSystems { Input, Layout };

struct UiPlugin {
  void build(app::App& app);
};

// Exclusive systems (also usable directly in tests).
void ui_pointer_system(ecs::World& world);  // PreUpdate: picking, events, interaction, widgets
void ui_text_input_system(ecs::World& world);
void ui_text_input_display_system(ecs::World& world);  // PostUpdate, before the layout
void spawn_text_input_parts(ecs::World& world, Entity input);
void ui_wheel_scroll_system(ecs::World& world);
void ui_layout_system(ecs::World& world);   // PostUpdate

// Quads of the last layout (for render_ui and tests).
void collect_ui_quads(ecs::World& world, std::vector<UiQuad>& out);
// Draws the last layout when a UiCamera exists. Needs the GL context the renderer was made in.
void render_ui(ecs::World& world, UiRenderer& renderer, bool target_srgb);

}  // namespace tw::ui
