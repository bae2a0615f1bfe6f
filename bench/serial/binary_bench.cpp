// Encode and decode throughput of the binary formats: a list of 10,000 six-field records.
// Bytes processed are the encoded bytes, so MB/s compare across formats.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/wire.hpp"

namespace bench_fixture {

// make_items picks a value with i % 6, so a seventh enumerator would go unused until that modulus
// grows with it.
enum class ItemType : std::uint8_t { IronOre, CopperOre, ZincOre, BasaltOre, IronIngot, Screws };
TW_ENUM_RENAMED(ItemType, (IronOre, "iron_ore"), (CopperOre, "copper_ore"), (ZincOre, "zinc_ore"),
                (BasaltOre, "basalt_ore"), (IronIngot, "iron_ingot"), (Screws, "screws"))

struct SegmentItem {
  std::uint32_t id = 0;
  ItemType item = ItemType::IronOre;
  std::uint32_t quantity = 0;
  float progress = 0;
  double time = 0;
  bool active = false;
};
TW_RECORD(SegmentItem, id, item, quantity, progress, time, active)

std::vector<SegmentItem> make_items() {
  std::vector<SegmentItem> v(10000);
  for (std::uint32_t i = 0; i < v.size(); ++i) {
    // Filled by position, so the order must follow the struct's fields. Record 7 gets id 259,
    // CopperOre, quantity 7, progress 1.75, time 10.5 and is inactive. Ids reach 369,963 and
    // quantities 299, so a format with variable-length integers meets several widths.
    v[i] = SegmentItem{
        i * 37u,     static_cast<ItemType>(i % 6), i % 300, static_cast<float>(i) * 0.25f, static_cast<double>(i) * 1.5,
        (i % 3) == 0};
  }
  return v;
}

}  // namespace bench_fixture

using bench_fixture::SegmentItem;

static void BM_WireEncode(benchmark::State& state) {
  const auto items = bench_fixture::make_items();
  std::vector<std::uint8_t> out;
  // One MiB up front, and clear() keeps the capacity, so output that fits is encoded without the
  // vector growing inside the timed loop.
  out.reserve(1 << 20);
  for (auto _ : state) {
    out.clear();
    (void)tw::serial::wire::encode(items, out);
    benchmark::DoNotOptimize(out.data());
  }
  // `out` still holds the last pass; the items don't change, so its size stands for every pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WireEncode);

static void BM_WireDecode(benchmark::State& state) {
  const auto bytes = tw::serial::wire::to_bytes(bench_fixture::make_items());
  for (auto _ : state) {
    // Each pass decodes into a fresh vector, so allocating and freeing the 10,000 records is part
    // of the figure.
    auto r = tw::serial::wire::decode<std::vector<SegmentItem>>(std::span<const std::uint8_t>(bytes));
    // A failed decode marks the run as an error, so no throughput is taken from it.
    if (!r.ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WireDecode);

static void BM_MsgpackEncode(benchmark::State& state) {
  const auto items = bench_fixture::make_items();
  // The argument is cast straight to the enum, so the Arg values registered below must remain
  // valid numbers of RecordForm.
  const auto form = static_cast<tw::serial::msgpack::RecordForm>(state.range(0));
  std::vector<std::uint8_t> out;
  out.reserve(1 << 20);
  for (auto _ : state) {
    out.clear();
    // The writer is bound to `out` and made anew after the clear, so every pass starts with fresh
    // writer state.
    tw::serial::msgpack::Writer w(out, form);
    (void)w.write(items);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_MsgpackEncode)->Arg(0)->Arg(1)->ArgName("map_form");

static void BM_MsgpackDecode(benchmark::State& state) {
  const auto form = static_cast<tw::serial::msgpack::RecordForm>(state.range(0));
  // Encoded before the loop in the form under test. The decode call below isn't told the form; the
  // same call reads both.
  const auto bytes = tw::serial::msgpack::to_bytes(bench_fixture::make_items(), form);
  for (auto _ : state) {
    auto r = tw::serial::msgpack::decode<std::vector<SegmentItem>>(std::span<const std::uint8_t>(bytes));
    if (!r.ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MsgpackDecode)->Arg(0)->Arg(1)->ArgName("map_form");
