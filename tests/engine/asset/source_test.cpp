/*
 * Checks how EmbeddedAssetReader finds files, settings and directories by path, and how a table of
 * entries is fed into it. The fixture tests share one small tree built in SetUp, while the last
 * two write their tables by hand to control order, duplicates and byte addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "asset/source.hpp"
#include "engine/asset/fixtures.hpp"

namespace tw::asset {
namespace {

using testing::FixtureTable;

class EmbeddedReaderTest : public ::testing::Test {
 protected:
  // Each file's content is its own path, so the bytes returned by a read show which entry was
  // found.
  void SetUp() override {
    for (const char* p :
         {"core/event_data/dialogue/tier1/a.d_group.ron", "core/event_data/dialogue/tier1/b.d_group.ron",
          "core/event_data/dialogue/tier10/c.d_group.ron", "core/buildings/x/M.glb", "core/buildings/x/M.glb.meta",
          "core/buildings/y/deep/N.glb", "fast.assets.ron",
          "core/terrain/gen_terrain_small/1m/test_Splat Map_0_0 (1).png"})
      fixtures.add(p, std::string_view(p));
    reader = fixtures.reader();
  }
  FixtureTable fixtures;
  std::shared_ptr<const EmbeddedAssetReader> reader;
};

TEST_F(EmbeddedReaderTest, ReadsBytesAndSettingsByExactPath) {
  auto b = reader->read("fast.assets.ron");
  ASSERT_TRUE(b);
  EXPECT_EQ(std::string(b->begin(), b->end()), "fast.assets.ron");
  EXPECT_TRUE(reader->read("core/terrain/gen_terrain_small/1m/test_Splat Map_0_0 (1).png"));
  EXPECT_FALSE(reader->read("FAST.assets.ron"));  // letter case matters
  // Paths are compared as written; a leading "./" is not stripped.
  EXPECT_FALSE(reader->read("./fast.assets.ron"));
  // Takes the path of the asset, not of the settings file, and finds the entry with .meta added.
  auto meta = reader->read_meta("core/buildings/x/M.glb");
  ASSERT_TRUE(meta);
  EXPECT_EQ(std::string(meta->begin(), meta->end()), "core/buildings/x/M.glb.meta");
  EXPECT_FALSE(reader->read_meta("core/buildings/y/deep/N.glb"));
}

TEST_F(EmbeddedReaderTest, DirectoriesAreComponentWise) {
  EXPECT_TRUE(reader->is_directory("core/event_data/dialogue/tier1"));
  EXPECT_TRUE(reader->is_directory("core/buildings"));
  // "tier" is a text prefix of tier1 and tier10 but not a whole path component, so it is no
  // directory. For the same reason the tier1 listing below must leave out tier10's file.
  EXPECT_FALSE(reader->is_directory("core/event_data/dialogue/tier"));
  EXPECT_FALSE(reader->is_directory("fast.assets.ron"));
  auto tier1 = reader->list_directory("core/event_data/dialogue/tier1");
  ASSERT_TRUE(tier1);
  std::sort(tier1->begin(), tier1->end());
  EXPECT_EQ(*tier1, (std::vector<std::string>{"core/event_data/dialogue/tier1/a.d_group.ron",
                                              "core/event_data/dialogue/tier1/b.d_group.ron"}));
  auto buildings = reader->list_directory("core/buildings");
  ASSERT_TRUE(buildings);
  EXPECT_EQ(buildings->size(), 3u);  // every depth, settings files included
  // An unknown directory gives no list at all, as opposed to an empty one.
  EXPECT_FALSE(reader->list_directory("core/nothing"));
}

TEST(EmbeddedRegistry, FeedsEntriesInTableOrderAndLaterInsertReplaces) {
  static const unsigned char a[] = "A", b[] = "B";
  // Size 1 leaves out the terminating zero of each literal. The path x appears twice with
  // different bytes, to show which one stays.
  const EmbeddedEntry entries[] = {{"x", a, 1}, {"y", b, 1}, {"x", b, 1}};
  struct Recorder : EmbeddedRegistry {
    std::vector<std::string> order;
    void insert(std::string_view p, std::span<const std::uint8_t>) override { order.emplace_back(p); }
  } rec;
  register_embedded_assets(EmbeddedTable{entries, 3}, rec);
  // The registry is handed both x entries, so it is the reader that merges them: it ends up with
  // two paths, and x holds the later 'B'.
  EXPECT_EQ(rec.order, (std::vector<std::string>{"x", "y", "x"}));
  EmbeddedAssetReader reader(EmbeddedTable{entries, 3});
  EXPECT_EQ(reader.size(), 2u);
  EXPECT_EQ((*reader.read("x"))[0], 'B');
}

TEST(EmbeddedTableLink, MapRefersToTableBytesWithoutCopy) {
  static const unsigned char data[] = "hello";
  const EmbeddedEntry entries[] = {{"a.txt", data, 5}};
  EmbeddedAssetReader reader(EmbeddedTable{entries, 1});
  // Compares addresses, not contents. As the reader points into the table's bytes, they must
  // outlive it.
  EXPECT_EQ(reader.read("a.txt")->data(), data);
}

}  // namespace
}  // namespace tw::asset
