#pragma once

// Packet layout of the transport; docs/network-protocol.md describes the same bytes for other implementers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tw::net {

// 2: the handshake has the challenge step; a client of version 1 is told "unsupported packet format version".
inline constexpr std::uint8_t kFormatVersion = 2;
inline constexpr std::size_t kMaxPacketSize = 1200;
inline constexpr std::size_t kConnectionRequestSize = 256;
inline constexpr std::size_t kFragmentSize = 1024;
inline constexpr std::size_t kDataHeaderSize = 1 + 8 + 2 + 2 + 4;
inline constexpr std::size_t kUnitHeaderSize = 1 + 4 + 2 + 2 + 2;
inline constexpr std::size_t kMaxReasonBytes = 255;
inline constexpr std::uint8_t kChannelCount = 3;

enum class PacketType : std::uint8_t {
  ConnectionRequest = 0x01,
  ConnectionAccepted = 0x02,
  ConnectionDenied = 0x03,
  Data = 0x04,
  Disconnect = 0x05,
  ConnectionChallenge = 0x06,
};

enum class DenyReason : std::uint8_t {
  ProtocolMismatch = 1,
  ServerFull = 2,
  DuplicateClientId = 3,
  UnsupportedVersion = 4,
};

// Proof that a requester receives datagrams at its source address: the server hands one out in a challenge and
// makes a connection only for a request that echoes it. All zero means "no token yet".
struct ChallengeToken {
  std::uint64_t issued_ms = 0;  // server clock when issued
  std::uint64_t mac = 0;        // keyed hash of address, port, client id and issue time
  bool empty() const { return issued_ms == 0 && mac == 0; }
  friend bool operator==(const ChallengeToken&, const ChallengeToken&) = default;
};

struct ConnectionRequest {
  std::uint8_t version = kFormatVersion;
  std::uint64_t protocol_id = 0;
  std::uint64_t client_id = 0;
  ChallengeToken token;
};

struct ConnectionChallenge {
  std::uint64_t client_id = 0;
  ChallengeToken token;
};

struct ConnectionAccepted {
  std::uint64_t client_id = 0;
  std::uint64_t session = 0;
};

struct ConnectionDenied {
  std::uint64_t client_id = 0;
  DenyReason reason = DenyReason::ProtocolMismatch;
  std::string text;
};

// One message or one fragment of a message.
struct Unit {
  std::uint8_t channel = 0;
  std::uint32_t message_id = 0;
  std::uint16_t fragment_index = 0;
  std::uint16_t fragment_count = 1;
  std::span<const std::uint8_t> payload;  // points into the decoded packet's bytes
};

struct DataPacket {
  std::uint64_t session = 0;
  std::uint16_t sequence = 0;
  std::uint16_t ack = 0;
  std::uint32_t ack_bits = 0;
  std::vector<Unit> units;
};

struct DisconnectPacket {
  std::uint64_t session = 0;
  std::string reason;
};

using Packet = std::variant<ConnectionRequest, ConnectionAccepted, ConnectionDenied, DataPacket, DisconnectPacket,
                            ConnectionChallenge>;

// Decodes one datagram. Returns nullopt and sets error for anything malformed; never reads out of bounds.
// Unit payloads of a DataPacket point into `bytes`, which must outlive the result.
std::optional<Packet> decode_packet(std::span<const std::uint8_t> bytes, std::string& error);

void encode_connection_request(const ConnectionRequest& p, std::vector<std::uint8_t>& out);
void encode_connection_challenge(const ConnectionChallenge& p, std::vector<std::uint8_t>& out);
void encode_connection_accepted(const ConnectionAccepted& p, std::vector<std::uint8_t>& out);
void encode_connection_denied(const ConnectionDenied& p, std::vector<std::uint8_t>& out);
void encode_disconnect(const DisconnectPacket& p, std::vector<std::uint8_t>& out);
void encode_data_header(std::uint64_t session, std::uint16_t sequence, std::uint16_t ack, std::uint32_t ack_bits,
                        std::vector<std::uint8_t>& out);
void encode_unit(const Unit& u, std::vector<std::uint8_t>& out);

std::string_view deny_reason_text(DenyReason r);
// Cuts a reason text to the wire limit without splitting a UTF-8 sequence.
std::string clamp_reason(std::string_view text);

// Wrap-around comparison of 16-bit sequence numbers: true when a is newer than b.
constexpr bool sequence_newer(std::uint16_t a, std::uint16_t b) {
  return ((a > b) && (a - b <= 32768)) || ((a < b) && (b - a > 32768));
}

}  // namespace tw::net
