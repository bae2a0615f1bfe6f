// The fixed replication order: slots run in order whatever order the features fill them in, an unfilled slot
// registers nothing, and a different order gives a different fingerprint.
#include <gtest/gtest.h>

#include "networking/replication_order/replication_order.hpp"
#include "replication/replication.hpp"

namespace tarn {
namespace {

// The three records have the same single field, so only their type ids tell them apart in the
// registry.
struct First {
  int v = 0;
};
TW_RECORD(First, v)
struct Second {
  int v = 0;
};
TW_RECORD(Second, v)

struct Third {
  int v = 0;
};
TW_RECORD(Third, v)

using tw::replication::ReplicationRegistry;

// Fills Building with First and GridAnchor with Second, the later slot first.
std::unique_ptr<tw::app::App> make_app(bool swapped) {
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{}, tw::replication::ReplicationPlugin{});
  fill_replication_slot(*app, ReplicationSlot::kGridAnchor,
                        [](tw::app::App& a) { tw::replication::replicate<Second>(a); });
  fill_replication_slot(*app, ReplicationSlot::kBuilding,
                        [](tw::app::App& a) { tw::replication::replicate<First>(a); });
  // The order table is indexed by slot value, so exchanging these two entries makes GridAnchor run
  // before Building. This has to come before finish(), which runs the filled slots; afterwards
  // First and Second would already be registered.
  if (swapped) {
    auto& order = app->world().resource_mut<ReplicationSlots>().order;
    std::swap(order[static_cast<std::size_t>(ReplicationSlot::kBuilding)],
              order[static_cast<std::size_t>(ReplicationSlot::kGridAnchor)]);
  }
  app->finish();
  return app;
}

TEST(ReplicationOrder, SlotsRunInSlotOrderNotFillOrder) {
  auto app = make_app(false);
  const auto& reg = app->world().resource<ReplicationRegistry>();
  ASSERT_EQ(reg.components.size(), 2u);
  EXPECT_EQ(reg.components[0]->type, tw::ecs::type_id<First>());
  EXPECT_EQ(reg.components[1]->type, tw::ecs::type_id<Second>());
}

TEST(ReplicationOrder, AnotherOrderGivesAnotherFingerprint) {
  auto a = make_app(false);
  auto b = make_app(true);
  // Repeats the first app's order, so that equal fingerprints show the value comes from the
  // registrations and not from the app instance.
  auto c = make_app(false);
  const auto fp = [](tw::app::App& app) { return app.world().resource<ReplicationRegistry>().fingerprint(); };
  EXPECT_NE(fp(*a), fp(*b));
  EXPECT_EQ(fp(*a), fp(*c));
}

// Without ReplicationPlugin there is no registry to write into, and neither the fill nor finish()
// may create one.
TEST(ReplicationOrder, AnAppWithoutTheReplicationLayerRegistersNothing) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  fill_replication_slot(app, ReplicationSlot::kBuilding, [](tw::app::App& a) { tw::replication::replicate<First>(a); });
  app.finish();
  EXPECT_FALSE(app.world().contains_resource<ReplicationRegistry>());
}

TEST(ReplicationOrder, ALateFillRegistersAtOnceAndFillingTwiceIsRefused) {
  auto app = make_app(false);
  // make_app has already called finish(), so the callback runs within this call and Third lands at
  // index 2, behind the two registered earlier.
  fill_replication_slot(*app, ReplicationSlot::kBuildingType,
                        [](tw::app::App& a) { tw::replication::replicate<Third>(a); });
  const auto& reg = app->world().resource<ReplicationRegistry>();
  ASSERT_EQ(reg.components.size(), 3u);
  EXPECT_EQ(reg.components[2]->type, tw::ecs::type_id<Third>());
  tw::app::App fresh;
  // The first fill of a slot is accepted even in an app without plugins; the second throws,
  // whatever its callback would do.
  fill_replication_slot(fresh, ReplicationSlot::kMood, [](tw::app::App&) {});
  EXPECT_THROW(fill_replication_slot(fresh, ReplicationSlot::kMood, [](tw::app::App&) {}), std::logic_error);
}

}  // namespace
}  // namespace tarn
