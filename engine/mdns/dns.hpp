#pragma once

// The subset of DNS messages that multicast DNS service discovery uses: questions and resource records of
// types A, AAAA, PTR, SRV and TXT (others are kept as raw data), with name compression.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::mdns::dns {

// A domain name as its labels, without the empty root label. Labels may hold any byte, dots included.
using Name = std::vector<std::string>;

enum Type : std::uint16_t {
  kA = 1,
  kPtr = 12,
  kTxt = 16,
  kAaaa = 28,
  kSrv = 33,
  kNsec = 47,
  kAny = 255,
};
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;
inline constexpr std::size_t kMaxMessageSize = 9000;

// Splits "a.b.local." (or without the final dot) into labels; empty labels are refused.
std::optional<Name> parse_name(std::string_view dotted);
// "a.b.local." — labels joined by dots, with a final dot.
std::string name_to_string(const Name& n);
// ASCII case-insensitive, as DNS compares names.
bool name_equal(const Name& a, const Name& b);
std::string lower(std::string_view s);

struct Question {
  Name name;
  std::uint16_t type = kPtr;
  std::uint16_t klass = kClassIn;
  bool unicast_response = false;  // the top bit of the class ("QU")
};

struct Srv {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  Name target;
};

struct Record {
  Name name;
  std::uint16_t type = kA;
  std::uint16_t klass = kClassIn;
  bool cache_flush = false;  // the top bit of the class in a response
  std::uint32_t ttl = 0;
  // Data by type; only the member of the record's type is meaningful.
  std::array<std::uint8_t, 16> address{};  // A: first 4 bytes; AAAA: all 16
  Name ptr;
  Srv srv;
  std::vector<std::string> txt;   // character strings, in order
  std::vector<std::uint8_t> raw;  // any other type

  // Same name, type, class and data (TTL and flags aside).
  bool same_data(const Record& o) const;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;
  bool is_response() const { return (flags & kFlagResponse) != 0; }
};

// Returns nullopt with an error text for malformed input; never reads out of bounds, follows only backward
// compression pointers and bounds the number of records by the message size.
std::optional<Message> parse(std::span<const std::uint8_t> bytes, std::string& error);
// Writes the message with name compression.
std::vector<std::uint8_t> serialize(const Message& m);

}  // namespace tw::mdns::dns
