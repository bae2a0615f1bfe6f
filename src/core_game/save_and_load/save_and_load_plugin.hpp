#pragma once
// SaveAndLoad: the save games plug-in. It registers the save-and-load phase state GameSaveIO, the SaveRequest
// message and the subsystem's resources, and runs the saving path of a frame:
//
//   SaveRequest (menu, debug key, autosave) -> process_save_requests -> GameSaveIO::Saving
//     -> on entry: show_saving_feedback, then save_game (collect, write, request Idle)
//     -> on exit: hide_saving_feedback -> a second later finalize_saving_feedback lowers the guard.
//
// The core-game plug-in adds it.
#include "app/app.hpp"
#include "core_game/save_and_load/autosave.hpp"

namespace tarn {

// The saving indicator's per-frame steps: its timer advances before its removal is considered.
enum class SavingFeedbackSet { Tick, Finalize };

struct SaveAndLoad {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
