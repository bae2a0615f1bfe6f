// One JSON-RPC request handled as the link's socket hands it over, for the link's tests: build the request from a
// method and its params (left out when null) and return the answer, which every call with an id must have.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "ecs/ecs.hpp"
#include "editor_link/rpc.hpp"

namespace tw::editor_link {

inline nlohmann::ordered_json call_rpc(ecs::World& world, std::string_view method,
                                       nlohmann::ordered_json params = nullptr, nlohmann::ordered_json id = 1) {
  nlohmann::ordered_json rq{{"jsonrpc", "2.0"}, {"method", method}, {"id", std::move(id)}};
  if (!params.is_null()) rq["params"] = std::move(params);
  auto answer = handle_rpc(world, rq);
  EXPECT_TRUE(answer.has_value()) << "no answer to " << rq.dump();
  return answer.value_or(nlohmann::ordered_json());
}

}  // namespace tw::editor_link
