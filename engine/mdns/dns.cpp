/*
 * Converts DNS messages between wire bytes and the Message struct, with helpers to build, print
 * and compare names. parse() walks the bytes once through a Reader, header first, then questions,
 * then the three record sections, and gives up on the whole message at the first malformed entry.
 * serialize() runs the same order through a single Writer, whose table of written suffixes lets
 * later names point back at earlier ones. Both directions measure compression offsets from the
 * start of the message, so a Reader needs the entire message and a Writer must begin with the
 * header.
 */
#include "mdns/dns.hpp"

#include <map>

namespace tw::mdns::dns {

namespace {

constexpr std::size_t kMaxNameLength = 255;
// Pointers may only go backwards, so a chain ends by itself; this also bounds how long one can
// get.
constexpr int kMaxPointerJumps = 64;

// Bounds-checked big-endian cursor over bytes it does not own. Each method keeps pos_ at or below
// b_.size(), which is why the subtraction in u16() cannot wrap; seek() does no check, so its
// caller must keep to that range.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  bool u8(std::uint8_t& v) {
    if (pos_ >= b_.size()) return false;
    v = b_[pos_++];
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (b_.size() - pos_ < 2) return false;
    v = static_cast<std::uint16_t>(b_[pos_] << 8 | b_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint16_t hi = 0, lo = 0;
    // If only the first half is there, the position has already moved by two while v is untouched,
    // so a failed read cannot be retried.
    if (!u16(hi) || !u16(lo)) return false;
    v = std::uint32_t{hi} << 16 | lo;
    return true;
  }
  // Reads a possibly compressed name starting at the current position.
  bool name(Name& out, std::string& error) {
    out.clear();
    std::size_t p = pos_;
    std::size_t total = 0;
    int jumps = 0;
    bool jumped = false;
    // Each jump lowers this bound, so the walk must end even when labels after a target lead back
    // to the same pointer.
    std::size_t lowest = pos_;  // pointers must go strictly before every position already read
    for (;;) {
      if (p >= b_.size()) {
        error = "name runs past the end";
        return false;
      }
      std::uint8_t len = b_[p];
      if ((len & 0xC0) == 0xC0) {
        if (p + 1 >= b_.size()) {
          error = "truncated compression pointer";
          return false;
        }
        // The low 14 bits are an offset from the message start: bytes C0 0C give 12, the first
        // byte after the header.
        std::size_t target = std::size_t{len & 0x3Fu} << 8 | b_[p + 1];
        // Reading resumes after the first pointer, wherever the rest of the name lies; later jumps
        // must not move pos_ again.
        if (!jumped) pos_ = p + 2;
        jumped = true;
        if (target >= lowest || ++jumps > kMaxPointerJumps) {
          error = "compression pointer loop or forward pointer";
          return false;
        }
        lowest = target;
        p = target;
        continue;
      }
      // Only top bits 00 (label) and 11 (pointer) are handled. With both clear, len is at most 63.
      if ((len & 0xC0) != 0) {
        error = "unsupported label type";
        return false;
      }
      if (len == 0) {
        if (!jumped) pos_ = p + 1;
        return true;
      }
      if (p + 1 + len > b_.size()) {
        error = "label runs past the end";
        return false;
      }
      // Counts the length byte too, so "local" adds 6. Labels reached through pointers count as
      // well, which stops a small message from expanding into a huge name.
      total += len + 1;
      if (total > kMaxNameLength) {
        error = "name longer than 255 bytes";
        return false;
      }
      out.emplace_back(reinterpret_cast<const char*>(b_.data() + p + 1), len);
      p += 1 + len;
    }
  }
  std::size_t pos() const { return pos_; }
  std::size_t size() const { return b_.size(); }
  void seek(std::size_t p) { pos_ = p; }
  std::span<const std::uint8_t> bytes() const { return b_; }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

// Reads one record and leaves the reader exactly at the end of its data. On failure rr may be
// partly filled and the reader may be anywhere, so the caller has to drop both.
bool parse_record(Reader& r, Record& rr, std::string& error) {
  if (!r.name(rr.name, error)) return false;
  std::uint16_t klass = 0, rdlen = 0;
  if (!r.u16(rr.type) || !r.u16(klass) || !r.u32(rr.ttl) || !r.u16(rdlen)) {
    error = "truncated record header";
    return false;
  }
  // The top class bit is a flag in multicast DNS: 0x8001 becomes cache_flush with class 1.
  rr.cache_flush = (klass & 0x8000) != 0;
  rr.klass = klass & 0x7FFF;
  if (r.size() - r.pos() < rdlen) {
    error = "record data runs past the end";
    return false;
  }
  std::size_t end = r.pos() + rdlen;
  auto data = r.bytes().subspan(r.pos(), rdlen);
  switch (rr.type) {
    case kA:
      if (rdlen != 4) {
        error = "A record of " + std::to_string(rdlen) + " bytes";
        return false;
      }
      std::copy(data.begin(), data.end(), rr.address.begin());
      break;
    case kAaaa:
      if (rdlen != 16) {
        error = "AAAA record of " + std::to_string(rdlen) + " bytes";
        return false;
      }
      std::copy(data.begin(), data.end(), rr.address.begin());
      break;
    case kPtr:
      if (!r.name(rr.ptr, error)) return false;
      // name() checks bounds against the message, not this record, so a name could run into the
      // next record; comparing with end catches that. SRV needs the same check.
      if (r.pos() != end) {
        error = "PTR data length mismatch";
        return false;
      }
      break;
    case kSrv:
      if (!r.u16(rr.srv.priority) || !r.u16(rr.srv.weight) || !r.u16(rr.srv.port) || !r.name(rr.srv.target, error)) {
        // name() sets its own text while u16() sets none, so text that is still empty means a
        // number was cut short.
        if (error.empty()) error = "truncated SRV";
        return false;
      }
      if (r.pos() != end) {
        error = "SRV data length mismatch";
        return false;
      }
      break;
    case kTxt: {
      std::size_t i = 0;
      while (i < data.size()) {
        std::size_t len = data[i];
        if (i + 1 + len > data.size()) {
          error = "TXT string runs past the record";
          return false;
        }
        rr.txt.emplace_back(reinterpret_cast<const char*>(data.data() + i + 1), len);
        i += 1 + len;
      }
      break;
    }
    default:
      rr.raw.assign(data.begin(), data.end());
      break;
  }
  // The A, AAAA, TXT and default cases read through data without moving the reader, so it has to
  // be advanced here.
  r.seek(end);
  return true;
}

// Name compression while writing: every suffix already written is remembered by its offset.
class Writer {
 public:
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void name(const Name& n) {
    for (std::size_t i = 0; i < n.size(); ++i) {
      std::string key;
      // The key is the lowercased rest of the name, making matches ignore case. The zero after
      // each label keeps "ab","c" apart from "a","bc".
      for (std::size_t k = i; k < n.size(); ++k) {
        key += lower(n[k]);
        key += '\0';
      }
      auto it = suffixes_.find(key);
      if (it != suffixes_.end()) {
        u16(static_cast<std::uint16_t>(0xC000 | it->second));
        return;
      }
      // A pointer has 14 bits for its offset, so suffixes written further in are not remembered
      // and get spelled out again.
      if (out.size() < 0x3FFF) suffixes_.emplace(key, static_cast<std::uint16_t>(out.size()));
      std::size_t len = std::min<std::size_t>(n[i].size(), 63);
      u8(static_cast<std::uint8_t>(len));
      out.insert(out.end(), n[i].begin(), n[i].begin() + static_cast<std::ptrdiff_t>(len));
    }
    u8(0);
  }
  std::vector<std::uint8_t> out;

 private:
  std::map<std::string, std::uint16_t> suffixes_;
};

void write_record(Writer& w, const Record& rr) {
  w.name(rr.name);
  w.u16(rr.type);
  w.u16(static_cast<std::uint16_t>(rr.klass | (rr.cache_flush ? 0x8000 : 0)));
  w.u32(rr.ttl);
  std::size_t len_at = w.out.size();
  // Compression makes the data length unknown until the data is written, so two bytes are held
  // here and filled in at the end: 300 is stored as 01 2C.
  w.u16(0);
  std::size_t start = w.out.size();
  switch (rr.type) {
    case kA:
      w.out.insert(w.out.end(), rr.address.begin(), rr.address.begin() + 4);
      break;
    case kAaaa:
      w.out.insert(w.out.end(), rr.address.begin(), rr.address.end());
      break;
    case kPtr:
      w.name(rr.ptr);
      break;
    case kSrv:
      w.u16(rr.srv.priority);
      w.u16(rr.srv.weight);
      w.u16(rr.srv.port);
      w.name(rr.srv.target);
      break;
    case kTxt:
      if (rr.txt.empty()) w.u8(0);  // a TXT record holds at least one (possibly empty) string
      for (const auto& s : rr.txt) {
        // The length prefix is one byte, so longer strings are cut to 255.
        std::size_t len = std::min<std::size_t>(s.size(), 255);
        w.u8(static_cast<std::uint8_t>(len));
        w.out.insert(w.out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
      }
      break;
    default:
      w.out.insert(w.out.end(), rr.raw.begin(), rr.raw.end());
      break;
  }
  std::size_t len = w.out.size() - start;
  w.out[len_at] = static_cast<std::uint8_t>(len >> 8);
  w.out[len_at + 1] = static_cast<std::uint8_t>(len);
}

}  // namespace

// Folds ASCII letters only, whatever the locale; other bytes, such as UTF-8, stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits dotted text into labels, with one trailing dot allowed. Empty input, ".", an empty label
// as in "a..b" and labels over 63 bytes give nullopt.
std::optional<Name> parse_name(std::string_view dotted) {
  if (!dotted.empty() && dotted.back() == '.') dotted.remove_suffix(1);
  if (dotted.empty()) return std::nullopt;
  Name n;
  std::size_t total = 0;
  while (true) {
    auto dot = dotted.find('.');
    auto label = dotted.substr(0, dot);
    if (label.empty() || label.size() > 63) return std::nullopt;
    total += label.size() + 1;
    n.emplace_back(label);
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  // The extra 1 is the closing zero byte: "ab.cd" takes 3 + 3 + 1 = 7 bytes on the wire.
  if (total + 1 > kMaxNameLength) return std::nullopt;
  return n;
}

std::string name_to_string(const Name& n) {
  std::string s;
  for (const auto& l : n) {
    s += l;
    s += '.';
  }
  return s.empty() ? "." : s;
}

bool name_equal(const Name& a, const Name& b) {
  // Without copies: the daemon compares names for every cached record.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t k = 0; k < a[i].size(); ++k)
      if (fold(a[i][k]) != fold(b[i][k])) return false;
  }
  return true;
}

// Compares what identifies a record and ignores ttl and cache_flush, so a repeat with a new
// lifetime still matches. Names ignore case, while TXT strings must match byte for byte.
bool Record::same_data(const Record& o) const {
  if (type != o.type || klass != o.klass || !name_equal(name, o.name)) return false;
  switch (type) {
    case kA:
      return std::equal(address.begin(), address.begin() + 4, o.address.begin());
    case kAaaa:
      return address == o.address;
    case kPtr:
      return name_equal(ptr, o.ptr);
    case kSrv:
      return srv.priority == o.srv.priority && srv.weight == o.srv.weight && srv.port == o.srv.port &&
             name_equal(srv.target, o.srv.target);
    case kTxt:
      return txt == o.txt;
    default:
      return raw == o.raw;
  }
}

std::optional<Message> parse(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.size() > kMaxMessageSize) {
    error = "message larger than " + std::to_string(kMaxMessageSize) + " bytes";
    return std::nullopt;
  }
  Reader r(bytes);
  Message m;
  std::uint16_t qd = 0, an = 0, ns = 0, ar = 0;
  if (!r.u16(m.id) || !r.u16(m.flags) || !r.u16(qd) || !r.u16(an) || !r.u16(ns) || !r.u16(ar)) {
    error = "truncated header";
    return std::nullopt;
  }
  // Each entry takes at least 5 bytes, so counts beyond that are lies; nothing is reserved from them.
  if ((std::size_t{qd} + an + ns + ar) * 5 > bytes.size()) {
    error = "record counts exceed the message size";
    return std::nullopt;
  }
  for (std::uint16_t i = 0; i < qd; ++i) {
    Question q;
    std::uint16_t klass = 0;
    if (!r.name(q.name, error)) return std::nullopt;
    if (!r.u16(q.type) || !r.u16(klass)) {
      error = "truncated question";
      return std::nullopt;
    }
    q.unicast_response = (klass & 0x8000) != 0;
    q.klass = klass & 0x7FFF;
    m.questions.push_back(std::move(q));
  }
  auto section = [&](std::uint16_t count, std::vector<Record>& out) {
    for (std::uint16_t i = 0; i < count; ++i) {
      Record rr;
      if (!parse_record(r, rr, error)) return false;
      out.push_back(std::move(rr));
    }
    return true;
  };
  // The sections follow each other on the wire with no markers, so they must be read in this
  // order; the first failure skips the rest.
  if (!section(an, m.answers) || !section(ns, m.authorities) || !section(ar, m.additionals)) return std::nullopt;
  return m;
}

std::vector<std::uint8_t> serialize(const Message& m) {
  Writer w;
  w.u16(m.id);
  w.u16(m.flags);
  w.u16(static_cast<std::uint16_t>(m.questions.size()));
  w.u16(static_cast<std::uint16_t>(m.answers.size()));
  w.u16(static_cast<std::uint16_t>(m.authorities.size()));
  w.u16(static_cast<std::uint16_t>(m.additionals.size()));
  for (const auto& q : m.questions) {
    w.name(q.name);
    w.u16(q.type);
    w.u16(static_cast<std::uint16_t>(q.klass | (q.unicast_response ? 0x8000 : 0)));
  }
  for (const auto* sec : {&m.answers, &m.authorities, &m.additionals})
    for (const auto& rr : *sec) write_record(w, rr);
  // out is a member rather than a local variable, so without the move the buffer would be copied.
  return std::move(w.out);
}

}  // namespace tw::mdns::dns
