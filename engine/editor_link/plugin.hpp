#pragma once
// The inspection endpoint as an app plug-in: starts the server, answers its queue once a frame on the main
// thread, and stops it when the app exits.
#include <chrono>
#include <cstdint>
#include <memory>

#include "app/app.hpp"
#include "editor_link/server.hpp"

namespace tw::editor_link {

// Present while the endpoint listens.
struct EditorLinkEndpoint {
  std::shared_ptr<EditorLinkServer> server;
  std::uint16_t port() const noexcept { return server ? server->port() : 0; }
};

struct RemoteInspectionPlugin {
  std::uint16_t port = kDefaultPort;  // 0: any free port
  std::chrono::milliseconds answer_timeout{2000};
  void build(app::App& app) const;
};

// Answers the queued requests against the world (the plug-in runs it in First).
void answer_editor_link_requests(ecs::World& world);

}  // namespace tw::editor_link
