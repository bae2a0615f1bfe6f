#pragma once
// The in-game panel palette of mekframe mode (sRGB with alpha) and the text node every panel spawns.
#include <string>

#include "ecs/ecs.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct BaseUiAssets;

inline tw::ui::Color panel_rgba(float r, float g, float b, float a = 1.0f) { return tw::ui::Color::srgb(r, g, b, a); }
inline tw::ui::Color panel_background(float alpha = 0.8f) { return panel_rgba(0.078f, 0.078f, 0.082f, alpha); }
inline tw::ui::Color panel_frame() { return panel_rgba(0.804f, 0.804f, 0.804f, 1.0f); }
inline tw::ui::Color panel_muted_text() { return panel_rgba(0.682f, 0.682f, 0.682f, 0.96f); }
inline tw::ui::Color panel_dark_accent() { return panel_rgba(0.373f, 0.373f, 0.471f, 1.0f); }
inline tw::ui::Color panel_shortage() { return panel_rgba(0.8f, 0.2f, 0.2f, 1.0f); }
inline tw::ui::Color panel_focus_border() { return panel_rgba(1.0f, 0.75f, 0.35f, 1.0f); }
inline tw::ui::Color panel_focus_background() { return panel_rgba(0.95f, 0.55f, 0.2f, 0.45f); }

// The game UI's font (BaseUiAssets) at a size; the UI default without it.
tw::ui::TextFont panel_font(tw::ecs::World& world, float size);
tw::ui::TextFont panel_font(const BaseUiAssets* ui, float size);

// A text child of parent; returns it (spawned through the world's command queue, flushed by the caller).
tw::ecs::EntityCommands spawn_panel_text(tw::ecs::Commands& cmd, tw::ecs::Entity parent, std::string text,
                                         const tw::ui::TextFont& font, tw::ui::Color colour);

}  // namespace tarn
