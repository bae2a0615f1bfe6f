#pragma once
// The UI on the ECS: nodes are entities (ChildOf/Children), the layout runs in PostUpdate, pointer input is
// turned into Interaction states and entity events in PreUpdate, widgets react to them, and render_ui draws
// the last layout through the UI camera after the 3D scene. While the primary window's cursor is locked the
// pointers are inert: nothing is hovered, pressed or clicked.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app.hpp"
#include "asset/server.hpp"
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
// A mouse-wheel movement, as the input layer reports it; it scrolls nodes that carry WheelScroll.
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
  std::unordered_map<std::uint64_t, FontHandle> from_assets;  // font asset id -> face in `library`
  float atlas_scale = 0;                                      // UI scale of the last quads built
  bool evict_pending = false;  // drop the glyphs the last frame did not use before building the next

  // `font` with its face resolved: a font asset is registered with the library on first use (from the
  // server's loaded asset). nullopt while the asset is not loaded or when the face is unknown.
  std::optional<TextFont> resolve(const TextFont& font, const asset::AssetServer* server);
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

// Spawn order of the nodes, for stacking roots: a counter, since entity indices are recycled.
struct UiSpawnOrder {
  std::unordered_map<Entity, std::uint64_t> order;
  std::uint64_t next = 0;
};

// ---- Components (besides the style types of style.hpp, text_style.hpp, draw.hpp and widgets.hpp) ----
// Required components: a Text, ImageNode or Button gets a Node when it has none; a Text also gets TextFont,
// TextColor and TextLayout, and a Button Interaction. Visibility is the renderer's (render::Visibility):
// a hidden node, and a node inheriting it, is laid out but neither drawn nor picked.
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
struct TextInputSubmit {   // entity event on the input when Enter is pressed while it has the focus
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
  Vec2 position;                  // physical pixels
  Vec2 delta;                     // Drag: since the last drag event; DragEnd: from the press
  std::optional<Entity> dragged;  // DragEnter/Over/Leave, DragDrop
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
void ui_layout_system(ecs::World& world);  // PostUpdate

// Texture of an image asset for drawing (by asset id); nullopt while it is not uploaded.
using ImageTextureLookup = std::function<std::optional<std::uint32_t>(std::uint64_t asset_id)>;
// Quads of the last layout (for render_ui and tests). Without a lookup, image assets draw as the default
// image. Also keeps the glyph atlas: glyphs a UI scale change left unused are evicted a frame later.
void collect_ui_quads(ecs::World& world, std::vector<UiQuad>& out, const ImageTextureLookup& textures = {});
// Draws the last layout when a UiCamera exists: uploads the image assets nodes show and frees those no node
// shows any more, then draws. Needs the GL context the renderer was made in.
void render_ui(ecs::World& world, UiRenderer& renderer, bool target_srgb);

}  // namespace tw::ui
