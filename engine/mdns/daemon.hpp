#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mdns/service.hpp"

namespace tw::mdns {

namespace detail {
struct EventQueue;
class DaemonImpl;
}  // namespace detail

// The receiving end of a browse. Never blocks.
class BrowseReceiver {
 public:
  explicit BrowseReceiver(std::shared_ptr<detail::EventQueue> q) : q_(std::move(q)) {}
  // The next waiting event, or nullopt when none is waiting now.
  std::optional<BrowseEvent> try_recv();
  // True once the browse stopped and every event was taken.
  bool finished() const;

 private:
  std::shared_ptr<detail::EventQueue> q_;
};

struct DaemonOptions {
  std::uint16_t port = 5353;
  bool ipv4 = true;
  bool ipv6 = true;
};

// Multicast DNS responder and browser on a thread of its own. Requests are queued to that thread and never
// wait for the network.
class Daemon {
 public:
  // Opens the multicast sockets and starts the thread; null with error text when no socket could be opened.
  static std::unique_ptr<Daemon> create(std::string& error, const DaemonOptions& options = {});
  // Sends goodbyes for every registered service, then stops the thread.
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Announces the service. False with error text when it is invalid or its full name is already registered.
  bool register_service(const ServiceInfo& service, std::string& error);
  // Withdraws a service by full name (goodbye packets). False with error text when it is not registered.
  bool unregister_service(const std::string& fullname, std::string& error);
  // Starts browsing for a service type; a running browse of the same type is stopped first.
  std::optional<BrowseReceiver> browse(const std::string& service_type, std::string& error);
  // Stops a browse: its receiver gets SearchStopped and then nothing more.
  void stop_browse(const std::string& service_type);

 private:
  explicit Daemon(std::unique_ptr<detail::DaemonImpl> impl);
  std::unique_ptr<detail::DaemonImpl> impl_;
};

}  // namespace tw::mdns
