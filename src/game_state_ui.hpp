#pragma once
// Hands the window and the input layer over to the UI: the viewport size, the mouse pointer, wheel and typed
// text each frame before the UI reads them, and the UI pass after the 3D cameras.
#include <optional>
#include <span>
#include <vector>

#include "app/app.hpp"
#include "input/input.hpp"
#include "ui/plugin.hpp"

union SDL_Event;

namespace tarn {

// The mouse as the UI sees it; `position` in physical pixels, none while the pointer is outside the window.
struct UiMouseState {
  std::optional<tw::ui::Vec2> position;
};

// The pointer state of this frame: the last cursor position (scaled from window to drawable pixels) and the
// three UI buttons from the mouse buttons held.
tw::ui::PointerInput ui_pointer_from_mouse(std::optional<tw::ui::Vec2> position,
                                           const tw::input::ButtonInput<tw::input::MouseButton>& buttons);

// Editing keys and typed text for the focused text input, in event order. Key repeats count (held Backspace).
std::vector<tw::ui::TextKeyInput> ui_text_keys(std::span<const SDL_Event> events);

// Draws the UI into the window after the 3D cameras (a renderer made on the first frame with a context and
// released before the context goes).
struct UiHandoverPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
