#pragma once
// The random choices of one playback of a dialogue, all drawn before its first line and held until it ends:
// which pairing each line plays and how long each line and each moment pauses.
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "core_game/event_manager/dialogue/dialogue_data.hpp"

namespace tarn {

struct LinePlan {
  std::optional<std::size_t> pairing;  // None for a line without pairings: it only pauses
  std::uint64_t pause_ms = 0;
};

struct MomentPlan {
  std::vector<LinePlan> lines;
  std::uint64_t pause_ms = 0;
};

struct PlaybackPlan {
  std::vector<MomentPlan> moments;
};

// Uniform over the whole numbers of [min, max], both included; a range written the wrong way round is read
// as [max, min].
std::uint64_t draw_pause_ms(std::uint64_t min_ms, std::uint64_t max_ms, std::mt19937_64& rng);

// Pairing indices for every line in order, then line pauses, then moment pauses.
PlaybackPlan draw_playback_plan(const DialogueGroupData& group, std::mt19937_64& rng);

}  // namespace tarn
