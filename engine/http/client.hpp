#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::http {

struct Request {
  // "PUT" or "POST".
  std::string method = "PUT";
  std::string url;
  // Sent in this order, after the few the client writes itself (Host, Content-Length).
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  // Whole request, connection included.
  std::chrono::milliseconds timeout{30000};
  // PEM file of trusted authorities to use instead of the system store (tests bring their own).
  std::string ca_file;
  // Plain http:// is refused unless this is set; only tests set it.
  bool allow_plain_http = false;
};

struct Response {
  long status = 0;
  std::string body;
};

// A response (any status), or the reason no response arrived.
struct Result {
  std::optional<Response> response;
  std::string error;
  bool ok() const { return response.has_value(); }
};

// Sends the request and waits for the answer; blocking, so callers run it on a thread of their own.
// Header values are never logged: they may carry credentials.
Result send(const Request& request);

}  // namespace tw::http
