#pragma once
// The "Saving..." indicator: shown on entering GameSaveIO::Saving, kept at least a second, then removed with
// the build confirmation sound. A save whose file was not written turns it into "Saving failed" for a second
// more, and no sound plays. It holds SaveRequestGuard up until it has gone, so saves cannot follow one
// another faster than their feedback. Without the UI fonts no indicator is shown and the guard falls as soon as
// the save is written.
#include "app/app.hpp"
#include "asset/server.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "core_game/save_and_load/autosave.hpp"

namespace tarn {

inline constexpr double kSavingIndicatorMinSecs = 1.0;
inline constexpr float kSavingIndicatorFontSize = 48.0f;

// On the indicator's full-screen root node.
struct SavingIndicator {};

struct SavingIndicatorTimer {
  tw::app::Timer timer = tw::app::Timer::from_seconds(kSavingIndicatorMinSecs, tw::app::TimerMode::Once);
  bool complete = false;  // the save has finished
};

// The text node of the indicator, child of its panel.
struct SavingIndicatorText {};

void show_saving_feedback(tw::ecs::World& world);
void tick_saving_indicator(tw::ecs::Res<tw::app::Time<>> time,
                           tw::ecs::Query<tw::ecs::Mut<SavingIndicatorTimer>> timers);
void hide_saving_feedback(tw::ecs::World& world);
void finalize_saving_feedback(tw::ecs::Query<tw::ecs::Entity, const SavingIndicatorTimer&> timers,
                              tw::ecs::ResMut<SaveRequestGuard> guard,
                              std::optional<tw::ecs::Res<PendingSaveRequest>> pending,
                              std::optional<tw::ecs::Res<BuildingPlacementAudioAssets>> sounds,
                              std::optional<tw::ecs::Res<tw::asset::AssetServer>> server, tw::ecs::Commands cmd);

// Run conditions of the two per-frame systems.
bool saving_indicator_shown(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<SavingIndicatorTimer>> timers);
bool saving_indicator_complete(tw::ecs::Query<const SavingIndicatorTimer&> timers);

}  // namespace tarn
