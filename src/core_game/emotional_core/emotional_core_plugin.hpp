#pragma once
// The story layer's root plug-in: the memories and mood singletons of a game, the game-event counting
// (EmotionalEvents) and the story itself (EmotionalTriggers: tutorial and tier-1 triggers). Added by the game
// plug-in; the story runs on the server (or single player), joining clients receive its records by replication.
#include "app/app.hpp"

namespace tarn {

struct EmotionalCore {
  void build(tw::app::App& app) const;
};

// Registers the replicated story components, in a fixed order both peers share.
void register_story_replication(tw::app::App& app);

}  // namespace tarn
