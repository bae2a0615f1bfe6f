#pragma once

// A test with two fresh network namespaces and daemons made inside them; skipped, with the reason, where
// namespaces cannot be made.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mdns/daemon.hpp"
#include "netns.hpp"

namespace tw::mdns::test {

inline const std::string kType = "_tarnwright._udp.local.";

class NetnsDaemons : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ns_.ok()) GTEST_SKIP() << "mDNS tests need their own network namespaces: " << ns_.why();
  }
  std::unique_ptr<Daemon> daemon_in(const std::string& ns) {
    std::unique_ptr<Daemon> d;
    std::string err;
    EXPECT_TRUE(in_netns(ns, [&] { d = Daemon::create(err); }));
    EXPECT_TRUE(d) << err;
    return d;
  }
  static ServiceInfo game(const std::string& instance, std::uint16_t port) {
    std::string err;
    auto s = ServiceInfo::create(kType, instance, "studio.local.", port, {{"version", "0.1.0"}}, err);
    EXPECT_TRUE(s) << err;
    return *s;
  }
  // Takes events until one of type T matches, for at most `timeout`; every event taken goes to `seen`.
  template <class T>
  std::optional<T> wait_for(BrowseReceiver& rx, std::chrono::milliseconds timeout,
                            std::vector<BrowseEvent>* seen = nullptr,
                            const std::function<bool(const T&)>& match = nullptr) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      while (auto e = rx.try_recv()) {
        if (seen) seen->push_back(*e);
        if (auto* t = std::get_if<T>(&*e); t && (!match || match(*t))) return *t;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  NetnsPair ns_;
};

}  // namespace tw::mdns::test
