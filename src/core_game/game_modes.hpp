#pragma once
// The game's states below GameState::Game and the records the loading flow drives.
#include <array>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "game_state.hpp"
#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

// Exists only while GameState is Game.
enum class GameMode { Loading, StageTwoLoading, Global, MainMenu, Mekframe, Settings };
TW_ENUM(GameMode, Loading, StageTwoLoading, Global, MainMenu, Mekframe, Settings)
TW_REFLECT(GameMode, "tarnwright::core_game::game_modes", tw::reflect::kState)
const char* to_string(GameMode m);
const char* to_string(LoadingTracker t);

// On entities whose model scene is still being instanced.
struct StillLoading {};

// Present while this copy joins a remote host.
struct ConnectingClient {};

// Completion flags of the fourteen stage-two activities.
struct StageTwoActivities {
  enum Flag : std::size_t {
    WorldSetup = 0,
    InitialTerrain = 1,
    MusicReady = 2,
    ExtractionLocationsReady = 3,
    ExtractionMarkersReady = 4,
    BuildPermissionsReady = 5,
    RecipePermissionsReady = 6,
    SegmentRestore = 7,
    SaveLoadFinished = 8,
    DialogueGathered = 9,
    Tier1CatalogReady = 10,
    LoadedBuildings = 11,
    SaveLoadInProgress = 12,
    VisualsLoaded = 13,
  };
  std::array<bool, 14> flags{};
  void clear() { flags.fill(false); }
  void set(std::size_t i, bool v = true) { flags.at(i) = v; }
  bool get(std::size_t i) const { return flags.at(i); }
  // Stage two is done when flags 1-12 and 14 are set; the thirteenth is not consulted.
  bool stage_two_done() const;
};

// The delay between all stage-two flags set and entering Global.
struct StageTwoCompletionDelay {
  tw::app::Timer timer = tw::app::Timer::from_seconds(1.0, tw::app::TimerMode::Once);
  bool running = false;
};

// A saved game is being loaded into this game.
struct PendingSaveLoadRequest {
  bool pending = false;
};

// Connection of a joining client (the networking layer drives it).
struct ClientConnectionState {
  enum class Phase { Idle, Connecting, Connected, Failed } phase = Phase::Idle;
  std::string failure;
};

// Each frame of stage two: once every required flag holds, waits 1.0 s and requests Global; a flag falling back
// drops the timer, which starts from zero the next time all are set.
// How long this stage two has waited; one warning names the outstanding activities after kStageTwoReportSecs.
struct StageTwoWait {
  float seconds = 0.0f;
  bool reported = false;
};
inline constexpr float kStageTwoReportSecs = 10.0f;
// The flags stage two still waits for (1-based, as the activities are numbered; the thirteenth is not consulted).
std::vector<std::size_t> outstanding_stage_two_flags(const StageTwoActivities& acts);
// Each frame of stage two: once, after kStageTwoReportSecs, logs "Stage two is still waiting for activities: ...".
void report_stalled_stage_two(tw::ecs::Res<StageTwoActivities> acts, tw::ecs::ResMut<StageTwoWait> wait,
                              tw::ecs::Res<tw::app::Time<>> time);

// The delay counts wall-clock time: the virtual clock counts at most 0.25 s of a frame, and the loading screen's
// frames under a software rasteriser (the world views' warm-up) can take longer, which stretched the second.
void check_stage_two_completion(tw::ecs::ResMut<StageTwoActivities> acts,
                                tw::ecs::ResMut<StageTwoCompletionDelay> delay,
                                tw::ecs::Res<tw::app::Time<tw::app::Real>> time,
                                tw::ecs::ResMut<tw::app::NextState<GameMode>> next);

}  // namespace tarn
