// Throughput of the text drivers: RON (save twin write, definition read), TOML (settings file) and JSON.
// Bytes processed are the text bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/json.hpp"
#include "serial/ron.hpp"
#include "serial/toml.hpp"

namespace text_bench {

// Its six values are what make_world's i % 6 runs through.
enum class ItemType : std::uint8_t { IronOre, CopperOre, ZincOre, BasaltOre, IronIngot, Screws };
TW_ENUM_RENAMED(ItemType, (IronOre, "iron_ore"), (CopperOre, "copper_ore"), (ZincOre, "zinc_ore"),
                (BasaltOre, "basalt_ore"), (IronIngot, "iron_ingot"), (Screws, "screws"))

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
TW_TUPLE_RECORD(Vec3, x, y, z)

struct Building {
  std::uint32_t id = 0;
  ItemType item = ItemType::IronOre;
  Vec3 position;
  std::optional<ItemType> selected;
  std::vector<std::uint32_t> links;
  double time = 0;
  std::string name;
};
// Between them the fields hold integers, an enum, a nested record, an optional, a list, a double
// and a string, so one building takes a driver through all of these kinds.
TW_RECORD(Building, id, item, position, selected, links, time, name)

struct World {
  std::vector<Building> buildings;
};
TW_RECORD(World, buildings)

World make_world(std::size_t n) {
  World w;
  w.buildings.resize(n);
  // `n` must fit in 32 bits: the counter would wrap to 0 before reaching a larger one and the loop
  // would not end.
  for (std::uint32_t i = 0; i < n; ++i) {
    Building& b = w.buildings[i];
    // Building 3 comes out with id 111, BasaltOre, position (0.75, 1, -3), Screws selected, links
    // 3, 4 and 5, time 4.5 and the name "building 3".
    b.id = i * 37u;
    b.item = static_cast<ItemType>(i % 6);
    b.position = {static_cast<float>(i) * 0.25f, 1.0f, -static_cast<float>(i)};
    // Even buildings keep an empty optional, so half the records test each case.
    if (i % 2) b.selected = ItemType::Screws;
    b.links = {i, i + 1, i + 2};
    b.time = static_cast<double>(i) * 1.5;
    b.name = "building " + std::to_string(i);
  }
  return w;
}

// The defaults are the benchmark data: both TOML benches use a SettingsFile{} as it stands, so
// changing a value here changes the text they measure.
struct Section {
  float volume = 0.5f;
  std::uint32_t delay_ms = 120000;
  bool enabled = true;
  std::string label = "section";
  ItemType item = ItemType::Screws;
};
TW_RECORD(Section, volume, delay_ms, enabled, label, item)
struct SettingsFile {
  // Eight sections of five values, forty in all, that differ only in the section's name.
  Section a, b, c, d, e, f, g, h;
};
TW_RECORD(SettingsFile, a, b, c, d, e, f, g, h)

void RonWritePretty(benchmark::State& st) {
  const World w = make_world(2000);
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto s = tw::serial::ron::to_string_pretty(w);
    // Summed pass by pass because the text exists only inside the loop; the read benches multiply
    // one fixed length instead.
    bytes += s->size();
    benchmark::DoNotOptimize(s);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(RonWritePretty);

void RonRead(benchmark::State& st) {
  // The input is the RON writer's own pretty output, made before timing starts and kept in a
  // string of its own, as the world and the result it came from are temporaries.
  const std::string text = *tw::serial::ron::to_string_pretty(make_world(2000));
  for (auto _ : st) {
    auto r = tw::serial::ron::from_str<World>(text);
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(RonRead);

void TomlWrite(benchmark::State& st) {
  const SettingsFile s{};
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto t = tw::serial::toml::to_string(s);
    bytes += t->size();
    benchmark::DoNotOptimize(t);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(TomlWrite);

void TomlRead(benchmark::State& st) {
  // Written by the same driver from the defaults, so a change to that writer's layout also changes
  // what is parsed here.
  const std::string text = *tw::serial::toml::to_string(SettingsFile{});
  for (auto _ : st) {
    auto r = tw::serial::toml::from_str<SettingsFile>(text);
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(TomlRead);

void JsonWrite(benchmark::State& st) {
  // The same 2,000 buildings as RonWritePretty. Time per pass compares directly between the two,
  // while bytes per second also depends on how long each format's text is.
  const World w = make_world(2000);
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto s = tw::serial::json::to_string(w);
    bytes += s->size();
    benchmark::DoNotOptimize(s);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(JsonWrite);

void JsonRead(benchmark::State& st) {
  // The same buildings as RonRead, in the JSON writer's text.
  const std::string text = *tw::serial::json::to_string(make_world(2000));
  for (auto _ : st) {
    auto r = tw::serial::json::from_str<World>(text);
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(JsonRead);

}  // namespace text_bench
