/*
 * Connects the UI layer to the window and the renderer. Ahead of the UI's input step, SDL events
 * and button states become a viewport size, one mouse pointer, text keys and wheel messages. After
 * rendering, a hook creates the UI renderer on first use and draws with it; another hook releases
 * it when GL shuts down. The mouse position and the renderer live in world resources, so they last
 * from frame to frame.
 */
#include "game_state_ui.hpp"

#include <memory>

#include <SDL.h>

#include "log/log.hpp"
#include "render/render.hpp"
#include "ui/render/ui_renderer.hpp"
#include "window/window.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::input::MouseButton;

namespace {

// failed stays set once creating the renderer has thrown, so the attempt and its error message are
// not repeated every frame.
struct UiRendererSlot {
  std::shared_ptr<tw::ui::UiRenderer> renderer;
  bool failed = false;
};

// Cursor positions arrive in window coordinates; the UI lays out in drawable pixels.
using PrimaryWindows = Query<const tw::window::Window&, With<tw::window::PrimaryWindow>>;

// A drawable 3840 pixels wide over a window 1920 wide gives 2, so a cursor at x 100 lands at 200.
// Without a context, a drawable width or a window of nonzero width the scale is 1.
float window_to_drawable(const tw::window::GlContext* ctx, const PrimaryWindows& windows) {
  if (ctx == nullptr || ctx->drawable_size.x == 0) return 1.0f;
  for (const auto& win : windows) {
    const float px = float(win.resolution.physical_width());
    if (px > 0) return float(ctx->drawable_size.x) / px;
  }
  return 1.0f;
}

}  // namespace

tw::ui::PointerInput ui_pointer_from_mouse(std::optional<tw::ui::Vec2> position,
                                           const tw::input::ButtonInput<MouseButton>& buttons) {
  tw::ui::PointerInput p;
  p.id = tw::ui::kMousePointer;
  p.position = position;
  using B = tw::ui::PointerButton;
  for (auto [ui, mouse] : {std::pair{B::Primary, MouseButton::Left}, std::pair{B::Secondary, MouseButton::Right},
                           std::pair{B::Middle, MouseButton::Middle}}) {
    p.pressed[std::size_t(ui)] = buttons.pressed(MouseButton{mouse});
    p.just_pressed[std::size_t(ui)] = buttons.just_pressed(MouseButton{mouse});
  }
  return p;
}

// Typed characters come from SDL_TEXTINPUT, which already reflects keyboard layout and dead keys;
// key presses supply only the editing keys, so a letter is not entered twice. Events are handled
// in order, so typing "a" and then Backspace stays in that sequence.
std::vector<tw::ui::TextKeyInput> ui_text_keys(std::span<const SDL_Event> events) {
  using tw::ui::TextKey;
  std::vector<tw::ui::TextKeyInput> out;
  for (const SDL_Event& ev : events) {
    if (ev.type == SDL_TEXTINPUT) {
      out.emplace_back(TextKey::Character, std::string(ev.text.text));
    } else if (ev.type == SDL_KEYDOWN) {
      switch (ev.key.keysym.scancode) {
        case SDL_SCANCODE_BACKSPACE:
          out.emplace_back(TextKey::Backspace);
          break;
        case SDL_SCANCODE_DELETE:
          out.emplace_back(TextKey::Delete);
          break;
        case SDL_SCANCODE_LEFT:
          out.emplace_back(TextKey::Left);
          break;
        case SDL_SCANCODE_RIGHT:
          out.emplace_back(TextKey::Right);
          break;
        case SDL_SCANCODE_HOME:
          out.emplace_back(TextKey::Home);
          break;
        case SDL_SCANCODE_END:
          out.emplace_back(TextKey::End);
          break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
          out.emplace_back(TextKey::Enter);
          break;
        default:
          break;
      }
    }
  }
  return out;
}

namespace {

// PreUpdate, after the input layer and before the UI's input step: the viewport, the pointer, typed keys and
// the wheel from this frame's window events.
void feed_ui_input(ResMut<tw::ui::UiViewport> viewport, std::optional<Res<tw::window::GlContext>> gl,
                   PrimaryWindows windows, std::optional<Res<tw::window::SdlEvents>> sdl, ResMut<UiMouseState> mouse,
                   Res<tw::input::ButtonInput<MouseButton>> buttons, ResMut<tw::ui::PointerInputs> pointers,
                   ResMut<tw::ui::TextInputKeys> text_keys, MessageWriter<tw::ui::MouseWheelMessage> wheel) {
  // Viewport: the drawable size while a context exists, else the window's physical size.
  const tw::window::GlContext* ctx = get_ptr(gl);
  // Starting from the current size leaves the viewport alone when there is neither a drawable nor
  // a window.
  tw::ui::Vec2 size = viewport.get().size;
  if (ctx && ctx->drawable_size.x > 0) {
    size = {float(ctx->drawable_size.x), float(ctx->drawable_size.y)};
  } else {
    for (const auto& win : windows)
      size = {float(win.resolution.physical_width()), float(win.resolution.physical_height())};
  }
  if (!(viewport.get().size == size)) viewport->size = size;

  const float scale = window_to_drawable(ctx, windows);
  static const std::vector<SDL_Event> kNone;
  const std::vector<SDL_Event>& events = sdl ? (*sdl)->events : kNone;
  for (const SDL_Event& ev : events) {
    if (ev.type == SDL_MOUSEMOTION) {
      // Kept across frames, because SDL reports motion only when the mouse moves and the pointer
      // below is rebuilt each time.
      mouse->position = tw::ui::Vec2{float(ev.motion.x) * scale, float(ev.motion.y) * scale};
    } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_LEAVE) {
      mouse->position.reset();
    } else if (ev.type == SDL_MOUSEWHEEL) {
      float x = ev.wheel.preciseX, y = ev.wheel.preciseY;
      // A flipped wheel reports values with the opposite sign; negating both axes gives one
      // convention.
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      wheel.write({{x, y}, tw::ui::WheelUnit::Line});
    }
  }
  pointers->pointers.clear();
  pointers->pointers.push_back(ui_pointer_from_mouse(mouse.get().position, *buttons));
  const auto keys = ui_text_keys(events);
  // Appended, so keys already in the list stay in front; nothing here empties it.
  if (!keys.empty()) text_keys->keys.insert(text_keys->keys.end(), keys.begin(), keys.end());
}

}  // namespace

void UiHandoverPlugin::build(tw::app::App& app) const {
  app.init_resource<UiMouseState>().init_resource<UiRendererSlot>();
  app.add_systems(tw::app::PreUpdate, tw::app::systems(feed_ui_input).before(tw::ui::UiSystems::Input));
  app.world().init_resource<tw::render::PostRenderHooks>();
  app.world().resource_mut<tw::render::PostRenderHooks>().hooks.push_back([](World& w, glm::uvec2) {
    auto& slot = w.resource_mut<UiRendererSlot>();
    if (slot.failed) return;
    if (!slot.renderer) {
      try {
        slot.renderer = std::make_shared<tw::ui::UiRenderer>();
      } catch (const std::exception& e) {
        slot.failed = true;
        tw::log::target("tarnwright::ui")->error("UI renderer unavailable: {}", e.what());
        return;
      }
    }
    // This copy keeps the renderer alive during the call even if code reached through the world
    // resets the slot.
    auto renderer = slot.renderer;
    // The window's framebuffer gets sRGB-encoded bytes with GL_FRAMEBUFFER_SRGB off: the shader encodes.
    tw::ui::render_ui(w, *renderer, false);
  });
  app.world().init_resource<tw::window::GlShutdownHooks>();
  // GL objects have to be deleted while their context is current, so the slot lets go of the
  // renderer here instead of at the world's destruction.
  app.world().resource_mut<tw::window::GlShutdownHooks>().hooks.push_back([](World& w) {
    if (auto* slot = w.get_resource_mut<UiRendererSlot>()) slot->renderer.reset();
  });
}

}  // namespace tarn
