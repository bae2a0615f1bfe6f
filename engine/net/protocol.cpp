/*
 * Turns transport packets into bytes and back. Decoding picks a branch by the leading type byte,
 * pulls fields through a bounds-checked cursor and gives up at the first field that is missing or
 * out of range, so a returned packet has passed every check of its branch. Encoders append to the
 * caller's buffer and check almost nothing, leaving limits such as fragment size to the caller.
 * Both directions must keep the same field order, since nothing on the wire names a field.
 */
#include "net/protocol.hpp"

#include <cstring>

namespace tw::net {

namespace {

// Cursor over borrowed bytes. Each read either succeeds and advances, or returns false with the
// position unchanged, so pos_ never passes the end and the subtractions in bytes() and remaining()
// cannot wrap.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  bool u8(std::uint8_t& v) {
    if (pos_ + 1 > b_.size()) return false;
    v = b_[pos_++];
    return true;
  }
  template <class T>
  bool le(T& v) {
    if (pos_ + sizeof(T) > b_.size()) return false;
    std::uint64_t x = 0;
    // Assembles the value byte by byte, least significant first, so the result depends on neither
    // host byte order nor alignment: bytes 02 01 read as a 16-bit value give 0x0102.
    for (std::size_t i = 0; i < sizeof(T); ++i) x |= std::uint64_t{b_[pos_ + i]} << (8 * i);
    pos_ += sizeof(T);
    v = static_cast<T>(x);
    return true;
  }
  bool bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (n > b_.size() - pos_) return false;
    // The result is a view, not a copy; it stays valid only as long as the buffer given to the
    // constructor.
    out = b_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  std::size_t remaining() const { return b_.size() - pos_; }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

template <class T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(std::uint64_t(v) >> (8 * i)));
}

// Text is one length byte followed by that many bytes. The bytes are copied as they come, with no
// UTF-8 check.
bool read_text(Reader& r, std::string& out) {
  std::uint8_t len = 0;
  std::span<const std::uint8_t> s;
  if (!r.u8(len) || !r.bytes(len, s)) return false;
  out.assign(reinterpret_cast<const char*>(s.data()), s.size());
  return true;
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  // Clamping to 255 bytes comes first because the length must fit the single byte written next.
  std::string t = clamp_reason(text);
  out.push_back(static_cast<std::uint8_t>(t.size()));
  out.insert(out.end(), t.begin(), t.end());
}

}  // namespace

std::string clamp_reason(std::string_view text) {
  if (text.size() <= kMaxReasonBytes) return std::string(text);
  // text[n] is the first byte to be cut off. While it is a continuation byte (10xxxxxx) the cut
  // would fall inside a character, so it moves back. With a three-byte character at 254 to 256, n
  // goes from 255 to 254 and the whole character is dropped.
  std::size_t n = kMaxReasonBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

std::string_view deny_reason_text(DenyReason r) {
  switch (r) {
    case DenyReason::ProtocolMismatch:
      return "protocol id mismatch";
    case DenyReason::ServerFull:
      return "server is full";
    case DenyReason::DuplicateClientId:
      return "client id already connected";
    case DenyReason::UnsupportedVersion:
      return "unsupported packet format version";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "refused";
}

std::optional<Packet> decode_packet(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.size() > kMaxPacketSize) {
    error = "packet larger than " + std::to_string(kMaxPacketSize) + " bytes";
    return std::nullopt;
  }
  Reader r(bytes);
  std::uint8_t type = 0;
  if (!r.u8(type)) {
    error = "empty packet";
    return std::nullopt;
  }
  switch (static_cast<PacketType>(type)) {
    case PacketType::ConnectionRequest: {
      // The exact size is checked up front, which is why the reads below ignore their results:
      // type and fields take 34 bytes, and the other 222 are padding that is not inspected.
      if (bytes.size() != kConnectionRequestSize) {
        error = "connection request of " + std::to_string(bytes.size()) + " bytes, expected " +
                std::to_string(kConnectionRequestSize);
        return std::nullopt;
      }
      ConnectionRequest p;
      r.u8(p.version);
      r.le(p.protocol_id);
      r.le(p.client_id);
      r.le(p.token.issued_ms);
      r.le(p.token.mac);
      return p;
    }
    case PacketType::ConnectionChallenge: {
      ConnectionChallenge p;
      // Requiring nothing left over makes a datagram with trailing bytes malformed, not silently
      // accepted.
      if (!r.le(p.client_id) || !r.le(p.token.issued_ms) || !r.le(p.token.mac) || r.remaining() != 0) {
        error = "malformed connection challenge";
        return std::nullopt;
      }
      return p;
    }
    case PacketType::ConnectionAccepted: {
      ConnectionAccepted p;
      if (!r.le(p.client_id) || !r.le(p.session) || r.remaining() != 0) {
        error = "malformed connection accepted";
        return std::nullopt;
      }
      return p;
    }
    case PacketType::ConnectionDenied: {
      ConnectionDenied p;
      std::uint8_t reason = 0;
      if (!r.le(p.client_id) || !r.u8(reason) || !read_text(r, p.text) || r.remaining() != 0) {
        error = "malformed connection denied";
        return std::nullopt;
      }
      // Checked before the cast so that only declared DenyReason values leave the decoder. A new
      // reason needs this upper bound raised as well.
      if (reason < 1 || reason > 4) {
        error = "unknown deny reason " + std::to_string(reason);
        return std::nullopt;
      }
      p.reason = static_cast<DenyReason>(reason);
      return p;
    }
    case PacketType::Disconnect: {
      DisconnectPacket p;
      if (!r.le(p.session) || !read_text(r, p.reason) || r.remaining() != 0) {
        error = "malformed disconnect";
        return std::nullopt;
      }
      return p;
    }
    case PacketType::Data: {
      DataPacket p;
      if (!r.le(p.session) || !r.le(p.sequence) || !r.le(p.ack) || !r.le(p.ack_bits)) {
        error = "truncated data header";
        return std::nullopt;
      }
      // Units fill the rest of the datagram with no count in front. Zero units is valid: such a
      // packet carries only its sequence and acks. One bad unit rejects the whole packet,
      // including the units already parsed.
      while (r.remaining() > 0) {
        Unit u;
        std::uint16_t len = 0;
        if (!r.u8(u.channel) || !r.le(u.message_id) || !r.le(u.fragment_index) || !r.le(u.fragment_count) ||
            !r.le(len)) {
          error = "truncated unit header";
          return std::nullopt;
        }
        if (u.channel >= kChannelCount) {
          error = "unknown channel " + std::to_string(u.channel);
          return std::nullopt;
        }
        // A zero count is refused, and the index is zero-based, so 3/3 is bad while 2/3 is the
        // last fragment.
        if (u.fragment_count == 0 || u.fragment_index >= u.fragment_count) {
          error = "bad fragment " + std::to_string(u.fragment_index) + "/" + std::to_string(u.fragment_count);
          return std::nullopt;
        }
        if (u.channel == 0 && u.fragment_count != 1) {
          error = "fragmented unreliable message";
          return std::nullopt;
        }
        // Every fragment but the last must be exactly full, so a fragment's offset is its index
        // times kFragmentSize. A 2500-byte message travels as 1024, 1024 and 452. The sum is
        // computed as int, so index 65535 does not wrap.
        if (len > kFragmentSize || (u.fragment_index + 1 < u.fragment_count && len != kFragmentSize)) {
          error = "bad fragment length " + std::to_string(len);
          return std::nullopt;
        }
        if (!r.bytes(len, u.payload)) {
          error = "truncated unit payload";
          return std::nullopt;
        }
        p.units.push_back(u);
      }
      return p;
    }
  }
  error = "unknown packet type " + std::to_string(type);
  return std::nullopt;
}

void encode_connection_request(const ConnectionRequest& p, std::vector<std::uint8_t>& out) {
  // The buffer may already hold data, so the padded size is measured from where this packet
  // begins.
  std::size_t start = out.size();
  out.push_back(static_cast<std::uint8_t>(PacketType::ConnectionRequest));
  out.push_back(p.version);
  put_le(out, p.protocol_id);
  put_le(out, p.client_id);
  put_le(out, p.token.issued_ms);
  put_le(out, p.token.mac);
  // Padding: a request is never smaller than any answer, so the server cannot be used to amplify traffic.
  out.resize(start + kConnectionRequestSize, 0);
}

void encode_connection_challenge(const ConnectionChallenge& p, std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(PacketType::ConnectionChallenge));
  put_le(out, p.client_id);
  put_le(out, p.token.issued_ms);
  put_le(out, p.token.mac);
}

void encode_connection_accepted(const ConnectionAccepted& p, std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(PacketType::ConnectionAccepted));
  put_le(out, p.client_id);
  put_le(out, p.session);
}

void encode_connection_denied(const ConnectionDenied& p, std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(PacketType::ConnectionDenied));
  put_le(out, p.client_id);
  out.push_back(static_cast<std::uint8_t>(p.reason));
  put_text(out, p.text);
}

void encode_disconnect(const DisconnectPacket& p, std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(PacketType::Disconnect));
  put_le(out, p.session);
  put_text(out, p.reason);
}

// Writes only the header; the caller appends units with encode_unit and keeps the total within
// kMaxPacketSize, which the decoder enforces.
void encode_data_header(std::uint64_t session, std::uint16_t sequence, std::uint16_t ack, std::uint32_t ack_bits,
                        std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(PacketType::Data));
  put_le(out, session);
  put_le(out, sequence);
  put_le(out, ack);
  put_le(out, ack_bits);
}

void encode_unit(const Unit& u, std::vector<std::uint8_t>& out) {
  out.push_back(u.channel);
  put_le(out, u.message_id);
  put_le(out, u.fragment_index);
  put_le(out, u.fragment_count);
  // The length is narrowed to 16 bits unchecked; callers must pass at most kFragmentSize bytes, as
  // the decoder refuses more.
  put_le(out, static_cast<std::uint16_t>(u.payload.size()));
  out.insert(out.end(), u.payload.begin(), u.payload.end());
}

}  // namespace tw::net
