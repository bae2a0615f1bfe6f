#pragma once
// The load-game screen (saves newest first, one selected, Load and Back) and its delete confirmation.
//
// Load inserts SelectedSaveToLoad with the chosen path, sets the load flag and starts the game; a row's
// Delete opens the confirmation, which removes the save and its ".ron" twin and returns to the list.
#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "core_game/save_and_load/raw_load_io.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct OnLoadGameScreen {};
struct LoadGameScrollArea {};
struct SaveEntryButton {
  SaveFileEntry entry;
};
struct DeleteButton {
  SaveFileEntry entry;
};
struct LoadButton {};
struct BackButton {};
struct OnDeleteConfirmScreen {};
struct DeleteConfirmDialog {};
struct DeleteConfirmButton {};
struct DeleteCancelButton {};

struct SelectedSave {
  std::optional<SaveFileEntry> entry;
};
struct PendingDeleteSave {
  std::optional<SaveFileEntry> entry;
};
struct LoadGameFocusState {
  std::optional<tw::ecs::Entity> last_focused;
};
struct DeleteConfirmFocusState {
  std::optional<tw::ecs::Entity> last_focused;
};

// The focus map of the list: rows loop vertically, each row's East is its Delete button, the last row and the
// last Delete lead down to Load, Load's North is the first row, Back and Load sit side by side.
void link_load_game_buttons(const std::vector<tw::ecs::Entity>& rows, const std::vector<tw::ecs::Entity>& deletes,
                            tw::ecs::Entity load, tw::ecs::Entity back, tw::ui::DirectionalNavigationMap& map);

// Removes the save and its ".ron" twin; forgets the selection when it was this save.
void delete_save(const SaveFileEntry& entry, SelectedSave& selected);

// Vertical scroll of one wheel message, in pixels (lines count 16 px), times the list's factor of 2.
float load_game_scroll_delta(const tw::ui::MouseWheelMessage& wheel);

// Registers both screens (called by menu_plugin).
void add_load_game_systems(tw::app::App& app);

}  // namespace tarn
