#include "http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <spdlog/spdlog.h>

namespace tw::http {

namespace {

std::once_flag g_curl_init;

bool starts_with_ci(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool valid_header_name(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && c != ':';
  });
}

std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

struct CurlHandle {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

Result send(const Request& request) {
  Result result;
  if (request.method != "PUT" && request.method != "POST") {
    result.error = "unsupported method " + request.method;
    return result;
  }
  bool https = starts_with_ci(request.url, "https://");
  bool http = starts_with_ci(request.url, "http://");
  if (!https && !(http && request.allow_plain_http)) {
    result.error = "refusing URL that is not https: " + request.url;
    return result;
  }
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name) || has_line_break(value)) {
      result.error = "invalid header " + name;
      return result;
    }
  }

  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle c;
  if (c.h == nullptr) {
    result.error = "cannot create HTTP client";
    return result;
  }
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string body;
  curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c.h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, request.allow_plain_http ? "http,https" : "https");
  curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(c.h, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(c.h, CURLOPT_POST, 1L);
  curl_easy_setopt(c.h, CURLOPT_POSTFIELDS,
                   request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
  curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);

  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (starts_with_ci(name, "content-type") && name.size() == 12) has_content_type = true;
    std::string line = name + ": " + value;
    c.headers = curl_slist_append(c.headers, line.c_str());
  }
  // The client's own defaults would add headers the caller did not ask for.
  if (!has_content_type) c.headers = curl_slist_append(c.headers, "Content-Type:");
  c.headers = curl_slist_append(c.headers, "Expect:");
  curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);

  CURLcode rc = curl_easy_perform(c.h);
  if (rc != CURLE_OK) {
    result.error = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    spdlog::debug("http: {} failed: {}", request.method, result.error);
    return result;
  }
  Response r;
  curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(body);
  result.response = std::move(r);
  return result;
}

}  // namespace tw::http
