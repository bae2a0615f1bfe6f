/*
 * Checks how messages are kept and read. A written message outlives one update_messages call and
 * is dropped by the second, and each reader system remembers its own position between runs. A
 * reader therefore gets a message once, provided it runs before that second update. The message
 * type must be registered before it is written or a system asks for it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ecs/ecs.hpp"

using namespace tw::ecs;

namespace {
struct Hit {
  int n;
};
}  // namespace

TEST(Messages, EachReaderSeesEachMessageOnceAcrossTwoUpdates) {
  World w;
  w.register_message<Hit>();
  std::vector<int> fast, slow;
  auto reader_fast = make_system([&](MessageReader<Hit> r) {
    for (const Hit& h : r.read()) fast.push_back(h.n);
  });
  auto reader_slow = make_system([&](MessageReader<Hit> r) {
    for (const Hit& h : r.read()) slow.push_back(h.n);
  });
  // The Local counter lasts between runs of this one system, so successive runs write 1, 2 and 3.
  auto writer = make_system([](MessageWriter<Hit> wr, Local<int> n) { wr.write(Hit{++*n}); });

  writer->run(w);  // 1
  reader_fast->run(w);
  w.update_messages();
  writer->run(w);  // 2
  reader_fast->run(w);
  reader_slow->run(w);  // sees 1 and 2 (1 is still in the previous buffer)
  w.update_messages();
  w.update_messages();  // 1 and 2 dropped
  writer->run(w);       // 3
  reader_slow->run(w);
  EXPECT_EQ(fast, (std::vector<int>{1, 2}));
  EXPECT_EQ(slow, (std::vector<int>{1, 2, 3}));
}

TEST(Messages, PartialReadContinuesAndPeekDoesNotConsume) {
  World w;
  auto& m = w.register_message<Hit>();
  for (int i = 1; i <= 5; ++i) m.write(Hit{i});
  std::vector<int> got;
  auto reader = make_system([&](MessageReader<Hit> r, Local<int> run) {
    ++*run;
    if (*run == 1) {
      ASSERT_NE(r.peek(), nullptr);
      EXPECT_EQ(r.peek()->n, 1);
      EXPECT_EQ(r.len(), 5u);
      for (const Hit& h : r.read()) {
        got.push_back(h.n);
        // The position moves on with each message handed out, not with the whole read: stopping
        // after 2 leaves 5 - 2 = 3 unread, and the next run starts at 3.
        if (h.n == 2) break;  // stop part-way
      }
      EXPECT_EQ(r.len(), 3u);
    } else {
      for (const Hit& h : r.read()) got.push_back(h.n);
      EXPECT_TRUE(r.is_empty());
      EXPECT_EQ(r.peek(), nullptr);
    }
  });
  reader->run(w);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  reader->run(w);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(Messages, UnregisteredMessageIsAClearError) {
  World w;
  // The system's body is empty, so the error comes from setting up its writer parameter, not from
  // a write.
  EXPECT_THROW(w.run_system_once([](MessageWriter<Hit>) {}), std::runtime_error);
  EXPECT_THROW(w.write_message(Hit{1}), std::runtime_error);
}
