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
inline const char* kPython = "/usr/bin/python3";

// Browses kType with python-zeroconf, resolves the first service found and prints it as one JSON line:
// name, server, port, addresses, props (or an error).
inline const char* kZeroconfResolveScript = R"PY(
import json, sys, time
from zeroconf import Zeroconf, ServiceBrowser, ServiceStateChange
zc = Zeroconf()
found = []
def on_change(zeroconf, service_type, name, state_change):
    if state_change is ServiceStateChange.Added:
        found.append(name)
ServiceBrowser(zc, "_tarnwright._udp.local.", handlers=[on_change])
end = time.time() + 10
while not found and time.time() < end:
    time.sleep(0.05)
if not found:
    print(json.dumps({"error": "not found"})); sys.exit(1)
info = zc.get_service_info("_tarnwright._udp.local.", found[0], timeout=5000)
if info is None:
    print(json.dumps({"error": "not resolved"})); sys.exit(1)
props = {k.decode(): (v.decode() if v is not None else None) for k, v in info.properties.items()}
print(json.dumps({"name": info.name, "server": info.server, "port": info.port,
                  "addresses": sorted(info.parsed_addresses()), "props": props}), flush=True)
zc.close()
)PY";

class NetnsDaemons : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ns_.ok()) GTEST_SKIP() << "mDNS tests need their own network namespaces: " << ns_.why();
  }
  static bool python_has_zeroconf() { return sh(std::string(kPython) + " -c 'import zeroconf'") == 0; }
  // What kZeroconfResolveScript, run inside `ns`, printed ("" if nothing in time); it must exit cleanly.
  static std::string zeroconf_resolve_line(const std::string& ns) {
    Child py({"ip", "netns", "exec", ns, kPython, "-c", kZeroconfResolveScript});
    EXPECT_TRUE(py.started());
    std::string line = py.read_line(std::chrono::seconds(20));
    EXPECT_EQ(py.wait(std::chrono::seconds(10)), 0) << line;
    return line;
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
