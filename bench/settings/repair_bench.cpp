// Reading a damaged config.toml: the whole default file with N junk lines, appended or spread between its
// lines, read leniently; the parse-by-parse reference of the same skips as the baseline.
//
//   bench_settings --benchmark_filter=Lenient

#include <benchmark/benchmark.h>

#include <string>

#include "settings/repair.hpp"
#include "src/settings/golden.hpp"

namespace {

std::string junk_line(std::int64_t i) { return "garbage line " + std::to_string(i) + " = = ]\n"; }

// The default file with `n` junk lines after it, or one after each of its lines in turn when `spread`.
std::string damaged(std::int64_t n, bool spread) {
  const std::string good = golden_default_file("bench-host");
  std::string out;
  std::size_t pos = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (spread && pos < good.size()) {
      const std::size_t end = good.find('\n', pos) + 1;
      out.append(good, pos, end - pos);
      pos = end;
    }
    out += junk_line(i);
  }
  return good.substr(0, pos) + out + good.substr(pos);
}

void BM_ReadSettingsLeniently(benchmark::State& state) {
  const std::string text = damaged(state.range(0), state.range(1) != 0);
  const tarn::SettingsGlobal defaults{};
  for (auto _ : state) benchmark::DoNotOptimize(tarn::read_settings_leniently(text, defaults));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadSettingsLeniently)
    ->ArgsProduct({{0, 2000, 8000, 20000}, {0, 1}})
    ->ArgNames({"junk", "spread"})
    ->Unit(benchmark::kMillisecond);

// The reference skips one line per whole parse.
void BM_SkipLinesOneByOne(benchmark::State& state) {
  const std::string text = damaged(state.range(0), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(tarn::skip_unreadable_lines_one_by_one(text));
}
BENCHMARK(BM_SkipLinesOneByOne)
    ->ArgsProduct({{2000, 8000}, {0, 1}})
    ->ArgNames({"junk", "spread"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
