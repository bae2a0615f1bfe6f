// A client joining a host of a large factory, both in the game without its window (support/headless_game.hpp),
// so every plug-in that observes a replicated building runs on the client as in the game. The host has loaded
// the 4,000- or 10,000-building save (support/factory_save.hpp) and listens on 127.0.0.1 at a free port; the
// client joins by address as the menus ask. One iteration's time runs from the accepted handshake to the
// client's first frame of play holding the whole factory; host and client frames run back to back, 16 ms of
// game time each, so the client's one-second completion delay passes in 63 frames.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "../support/factory_save.hpp"
#include "../support/headless_game.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "networking/events.hpp"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t count_buildings(tw::ecs::World& w) { return w.query<const Building&>().count(); }

std::unique_ptr<bench::HeadlessGame> make_host(int buildings) {
  auto host = std::make_unique<bench::HeadlessGame>();
  host->ask_to_load(bench::save_file(buildings));
  host->frames_until([&] { return host->in_play(); });
  host->world().trigger(ToggleServerRequest{false});
  host->frame();
  if (!host->world().contains_resource<tw::replication::ServerTransport>())
    throw std::runtime_error("the host did not start");
  return host;
}

std::uint16_t port_of(bench::HeadlessGame& host) {
  return host.world().resource<tw::replication::ServerTransport>().server->local_address().port();
}

bool connected(bench::HeadlessGame& client) {
  return client.world().resource<ClientConnectionState>().phase == ClientConnectionState::Phase::Connected;
}

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_JoinFactoryInGame(benchmark::State& state) {
  auto host = make_host(int(state.range(0)));
  const auto port = port_of(*host);
  const std::size_t total = count_buildings(host->world());
  double to_handshake = 0, to_play = 0, to_factory = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    auto client = std::make_unique<bench::HeadlessGame>();
    const auto asked = Clock::now();
    client->world().write_message(DirectConnectJoinRequest{"127.0.0.1", std::to_string(port)});
    const auto both_frame = [&] {
      host->frame();
      client->frame();
      ++frames;
    };
    const auto deadline = asked + std::chrono::seconds(600);
    while (!connected(*client) && Clock::now() < deadline) both_frame();
    const auto accepted = Clock::now();
    std::optional<Clock::time_point> in_play, holds_all;
    while ((!in_play || !holds_all) && Clock::now() < deadline) {
      both_frame();
      if (!in_play && client->in_play()) in_play = Clock::now();
      if (!holds_all && count_buildings(client->world()) >= total) holds_all = Clock::now();
    }
    if (!in_play || !holds_all) {
      state.SkipWithError("the client never reached play with the whole factory");
      break;
    }
    const auto done = std::max(*in_play, *holds_all);
    state.SetIterationTime(secs(done - accepted));
    to_handshake += secs(accepted - asked);
    to_play += secs(*in_play - accepted);
    to_factory += secs(*holds_all - accepted);
    client.reset();
    for (int i = 0; i < 10; ++i) host->frame();  // the host sees the client leave
  }
  const double it = double(state.iterations());
  state.counters["buildings"] = double(total);
  state.counters["s_request_to_handshake"] = to_handshake / it;
  state.counters["s_handshake_to_global"] = to_play / it;
  state.counters["s_handshake_to_whole_factory"] = to_factory / it;
  state.counters["frames"] = double(frames) / it;
}
BENCHMARK(BM_JoinFactoryInGame)
    ->ArgName("buildings")
    ->Arg(4000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn
