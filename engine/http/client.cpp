/*
 * Sends one PUT or POST through libcurl and returns either the response or the reason there is
 * none. send checks the method, the URL scheme and the headers first, so a request refused for
 * those never loads the library. curl_library then yields a process-wide function table,
 * CurlHandle owns the transfer with its header list, and collect gathers the answer while
 * easy_perform blocks.
 */
#include "http/client.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include <spdlog/spdlog.h>

namespace tw::http {

namespace {

// libcurl, loaded at the first request rather than with the program: it brings some twenty libraries of its own,
// whose loading and set-up held back every start, though only the crash report's upload sends anything.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

template <class F>
bool bind_symbol(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// The library with its global set-up done, or why it cannot be had; loaded once, kept for the process.
const Curl* curl_library(std::string& error) {
  // The static initialiser runs once even when several threads arrive together, so global_init is
  // called from here a single time. A failure is kept too: later calls do not try again but get
  // null and the same error.
  static const std::optional<Curl> loaded = []() -> std::optional<Curl> {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return std::nullopt;
    Curl c{};
    if (!(bind_symbol(lib, "curl_global_init", c.global_init) && bind_symbol(lib, "curl_easy_init", c.easy_init) &&
          bind_symbol(lib, "curl_easy_setopt", c.easy_setopt) &&
          bind_symbol(lib, "curl_easy_perform", c.easy_perform) &&
          bind_symbol(lib, "curl_easy_getinfo", c.easy_getinfo) &&
          bind_symbol(lib, "curl_easy_strerror", c.easy_strerror) &&
          bind_symbol(lib, "curl_easy_cleanup", c.easy_cleanup) &&
          bind_symbol(lib, "curl_slist_append", c.slist_append) &&
          bind_symbol(lib, "curl_slist_free_all", c.slist_free_all)))
      return std::nullopt;
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
    return c;
  }();
  if (!loaded) error = "cannot load the HTTP client library libcurl.so.4";
  return loaded ? &*loaded : nullptr;
}

bool starts_with_ci(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// A CR or LF in a value would end its header line early and turn the rest into another header.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Accepts visible ASCII without a colon, codes 33 to 126: "X-Id" passes, "X Id" fails on its space
// (32).
bool valid_header_name(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && c != ':';
  });
}

// libcurl calls this for each piece of the answer; returning anything but size * n would make it
// abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Frees the header list and the handle on each way out of send. api must stay declared before h,
// whose initialiser calls through it.
struct CurlHandle {
  const Curl& api;
  CURL* h = api.easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    api.slist_free_all(headers);
    if (h) api.easy_cleanup(h);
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

  const Curl* api = curl_library(result.error);
  if (api == nullptr) return result;
  CurlHandle c{*api};
  if (c.h == nullptr) {
    result.error = "cannot create HTTP client";
    return result;
  }
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string body;
  api->easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
  api->easy_setopt(c.h, CURLOPT_URL, request.url.c_str());
  api->easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, request.allow_plain_http ? "http,https" : "https");
  api->easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
  // A redirect is not followed: a 302 comes back as the response, with its own status and body.
  api->easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 0L);
  api->easy_setopt(c.h, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(c.h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) api->easy_setopt(c.h, CURLOPT_CAINFO, request.ca_file.c_str());
  api->easy_setopt(c.h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  api->easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Replaces only the verb; CURLOPT_POST is what makes libcurl send the body, for PUT as well.
  api->easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  api->easy_setopt(c.h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so the body has to live until easy_perform
  // returns. Null would make it ask its read callback for the data, hence "" for an empty body.
  api->easy_setopt(c.h, CURLOPT_POSTFIELDS,
                   request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
  api->easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  api->easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
  api->easy_setopt(c.h, CURLOPT_WRITEDATA, &body);

  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // The prefix together with length 12 means the whole name matches, so a longer name that
    // merely begins this way does not count.
    if (starts_with_ci(name, "content-type") && name.size() == 12) has_content_type = true;
    std::string line = name + ": " + value;
    c.headers = api->slist_append(c.headers, line.c_str());
  }
  // The client's own defaults would add headers the caller did not ask for.
  if (!has_content_type) c.headers = api->slist_append(c.headers, "Content-Type:");
  // A name with a colon and nothing after it tells libcurl to leave that header out.
  c.headers = api->slist_append(c.headers, "Expect:");
  api->easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);

  CURLcode rc = api->easy_perform(c.h);
  if (rc != CURLE_OK) {
    result.error = errbuf[0] != '\0' ? std::string(errbuf) : std::string(api->easy_strerror(rc));
    spdlog::debug("http: {} failed: {}", request.method, result.error);
    return result;
  }
  // Any HTTP status ends up here: a 500 still makes ok() true, so the caller has to look at
  // status.
  Response r;
  api->easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(body);
  result.response = std::move(r);
  return result;
}

}  // namespace tw::http
