/*
 * Ties the server's lifetime to the app through the EditorLinkEndpoint resource: build() inserts
 * it once the server listens, a system in First drains the request queue into handle_rpc, and a
 * system in Last takes the resource out and stops the server when an AppExit message is present.
 */
#include "editor_link/plugin.hpp"

#include "editor_link/rpc.hpp"
#include "log/log.hpp"
#include "reflect/registry.hpp"

namespace tw::editor_link {

void answer_editor_link_requests(ecs::World& world) {
  const auto* ep = world.get_resource<EditorLinkEndpoint>();
  if (!ep || !ep->server) return;
  // This copy of the shared_ptr keeps the server alive through drain(), even if the endpoint
  // resource leaves the world while a request is handled.
  std::shared_ptr<EditorLinkServer> server = ep->server;
  server->drain([&world](const nlohmann::ordered_json& rq) { return handle_rpc(world, rq); });
}

void RemoteInspectionPlugin::build(app::App& app) const {
  auto log = tw::log::target("editor_link");
  reflect::app_type_registry(app.world());  // the components it serves are found there
  EditorLinkServer::Config cfg;
  cfg.port = port;
  cfg.answer_timeout = answer_timeout;
  auto server = std::make_shared<EditorLinkServer>(cfg);
  std::string why;
  if (!server->start(&why)) {
    log->error("Editor link could not listen on {}:{}: {}", kBindAddress, port, why);
    // A failed start is not fatal: the app runs on with neither the resource nor the two systems.
    return;
  }
  log->info("Editor link listening on http://{}:{}", kBindAddress, server->port());
  app.insert_resource(EditorLinkEndpoint{server});
  app.add_systems(app::First, answer_editor_link_requests);
  app.add_systems(app::Last, [](ecs::World& world) {
    // An exit requested this frame: stop listening now rather than when the world is dropped.
    const auto* exits = world.get_resource<ecs::Messages<app::AppExit>>();
    if (!exits || exits->is_empty()) return;
    if (auto ep = world.remove_resource<EditorLinkEndpoint>()) {
      ep->server->stop();
      tw::log::target("editor_link")->info("Editor link stopped");
    }
  });
}

}  // namespace tw::editor_link
