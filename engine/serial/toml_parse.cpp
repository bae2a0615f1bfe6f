// TOML reading: a light pre-scan finds integer literals that do not fit a signed 64-bit value (toml++ holds
// only those), records them and hands toml++ a copy where each is blanked to `0`; the toml++ tree is then
// copied into our own tree with byte spans and the recorded wide integers put back.

// toml++ in this library's own build and configuration (TOML 1.1 forms; see tomlpp.hpp). The forms its
// unreleased-features switch adds beyond TOML 1.1 (Unicode and '+' in bare keys, hexadecimal floats) are
// refused by the pre-scan.
#include "serial/tomlpp.hpp"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "serial/ron_write.hpp"
#include "serial/schema_text.hpp"
#include "serial/toml_value.hpp"

namespace tw::serial::toml {

using u128 = unsigned __int128;

// A linear search that relies on keys[i] naming items[i]. The result points into items, so it goes
// stale once that vector grows or is reassigned. A node that is not a table gives null, the same
// as a missing key.
const Node* Node::find(std::string_view key) const {
  if (kind != Kind::Table) return nullptr;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

namespace {

// Sign and magnitude of an integer that int64 cannot hold. PreScan::number files it under the byte
// offset of the literal's first character, and Converter::convert looks it up by that offset.
struct Wide {
  bool negative = false;
  u128 mag = 0;
};

// Walks the text once, following the TOML grammar far enough to know where values are. On anything it does
// not understand it stops quietly: toml++ then reports the syntax error.
class PreScan {
 public:
  // s stays the untouched original while out is a copy of equal length that gets edited in place.
  // Both, and the map, are held by view or reference and must outlive the scan.
  PreScan(std::string_view s, std::string& out, std::map<std::size_t, Wide>& wide) : s_(s), out_(out), wide_(wide) {}

  // Tells the two meanings of a false return apart. fail() sets it for input that must be refused
  // here; a false without it is a quiet stop, after which parse still hands the text to toml++.
  bool failed = false;
  ReadError err;

  // Each turn handles one header or one key/value pair that starts at the first character which is
  // not blank, newline or comment. Whatever follows a finished header or value on its line is
  // skipped unread, so stray text there is left for toml++ to judge.
  void run() {
    std::size_t table_depth = 0;
    while (!failed) {
      skip_ws_nl();
      if (i_ >= s_.size()) return;
      const std::size_t start = i_;
      if (s_[i_] == '[') {
        const bool array_of_tables = peek(1) == '[';
        i_ += array_of_tables ? 2 : 1;
        std::size_t comps = 0;
        if (!key_path(comps)) return;
        skip_sp();
        if (peek() != ']') return;
        i_ += array_of_tables ? 2 : 1;
        // An array-of-tables header counts each component twice, since the tree puts an array and
        // an element table at each such level: [[a.b]] gives 4, [a.b] gives 2. The sum is the base
        // depth for the keys that follow until the next header.
        table_depth = comps + (array_of_tables ? comps : 0);
        if (!depth_ok(table_depth, start)) return;
        skip_to_eol();
        continue;
      }
      std::size_t comps = 0;
      if (!key_path(comps)) return;
      skip_sp();
      if (peek() != '=') return;
      ++i_;
      // A dotted key adds its own levels to those of the header: under [a.b], the line c.d = 1
      // puts its value at depth 4.
      if (!value(table_depth + comps, start)) return;
      skip_to_eol();
    }
  }

 private:
  std::string_view s_;
  std::string& out_;
  std::map<std::size_t, Wide>& wide_;
  std::size_t i_ = 0;

  // Past the end this yields a NUL character, which matches none of the tokens tested for, so
  // callers can look ahead without a bounds check of their own.
  char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }

  // Returns false so that callers can write "return fail(...)" and unwind the recursion in one
  // step. The span is a half-open byte range in the original text.
  bool fail(std::string msg, std::size_t b, std::size_t e) {
    failed = true;
    err.kind = ErrorKind::Syntax;
    err.message = std::move(msg);
    err.span = Span{b, e};
    return false;
  }
  bool depth_ok(std::size_t depth, std::size_t at) {
    if (depth > kMaxDepth) return fail("nesting deeper than 128 levels", at, at + 1);
    return true;
  }

  void skip_sp() {
    while (peek() == ' ' || peek() == '\t') ++i_;
  }
  void skip_comment() {
    if (peek() == '#')
      while (i_ < s_.size() && s_[i_] != '\n') ++i_;
  }
  void skip_ws_nl() {
    for (;;) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i_;
      } else if (c == '#') {
        skip_comment();
      } else {
        return;
      }
    }
  }
  void skip_to_eol() {
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
  }

  static bool bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }
  // A character toml++ would take into a bare key although TOML does not: '+' or any non-ASCII character.
  bool foreign_key_char() {
    // The return value is true when the current character is not foreign, including at the end of
    // the text; a foreign one goes through fail() and gives false.
    const auto c = static_cast<unsigned char>(peek());
    if (c != '+' && c < 0x80) return true;
    // Takes in the UTF-8 continuation bytes, so the error span covers the whole character, two
    // bytes for é for example.
    std::size_t e = i_ + 1;
    while (e < s_.size() && (static_cast<unsigned char>(s_[e]) & 0xC0) == 0x80) ++e;
    return fail("bare keys may contain only ASCII letters, ASCII digits, underscores and dashes", i_, e);
  }

  // Counts the parts of a dotted key: a."b.c".d gives 3, because a dot inside quotes is consumed
  // by the string scanners. On success the position is at the first character after the key and
  // its trailing blanks, which the caller then checks for '=' or ']'.
  bool key_path(std::size_t& comps) {
    comps = 0;
    for (;;) {
      skip_sp();
      if (peek() == '"') {
        if (!basic_string()) return false;
      } else if (peek() == '\'') {
        if (!literal_string()) return false;
      } else if (bare_key_char(peek())) {
        while (bare_key_char(peek())) ++i_;
        // The bare run ends at the first character outside the allowed set, so this catches a+b at
        // the '+'.
        if (!foreign_key_char()) return false;
      } else {
        // The result is ignored because the scan ends either way. The call is made for the error
        // it records when a key begins with a foreign character, as in +a = 1.
        foreign_key_char();
        return false;
      }
      ++comps;
      skip_sp();
      if (peek() != '.') return true;
      ++i_;
    }
  }

  bool basic_string() {
    if (s_.substr(i_, 3) == "\"\"\"") {
      i_ += 3;
      while (i_ < s_.size()) {
        if (s_[i_] == '\\') {
          // Stepping over the escaped character keeps \" from ending the string. A backslash as
          // the last byte moves the position one past the end, which is why the loops and end
          // checks compare with < and >= rather than for equality.
          i_ += 2;
        } else if (s_.substr(i_, 3) == "\"\"\"") {
          i_ += 3;
          // TOML lets one or two quotes stand directly before the closing three, so a run of five
          // closes the string with two quotes as content. Without this step the extra quotes would
          // be read as the start of something else.
          for (int k = 0; k < 2 && peek() == '"'; ++k) ++i_;
          return true;
        } else {
          ++i_;
        }
      }
      return false;
    }
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      if (s_[i_] == '\n') return false;
      i_ += s_[i_] == '\\' ? 2 : 1;
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }

  bool literal_string() {
    if (s_.substr(i_, 3) == "'''") {
      const std::size_t end = s_.find("'''", i_ + 3);
      if (end == std::string_view::npos) return false;
      i_ = end + 3;
      for (int k = 0; k < 2 && peek() == '\''; ++k) ++i_;
      return true;
    }
    // Literal strings have no escapes, so the first quote ends the string. Meeting a newline first
    // means it is unterminated, and the scan stops quietly.
    const std::size_t end = s_.find_first_of("'\n", i_ + 1);
    if (end == std::string_view::npos || s_[end] != '\'') return false;
    i_ = end + 1;
    return true;
  }

  // depth is the level of the value itself, scalars included: in a.b = [[1]] the outer array is at
  // 2, the inner at 3 and the 1 at 4. line_start is the byte a depth error points to: the start of
  // the line's key, or the opening bracket for nested values.
  bool value(std::size_t depth, std::size_t line_start) {
    // Checked before any descent, so this limit also bounds the recursion of this function on
    // hostile nesting.
    if (!depth_ok(depth, line_start)) return false;
    skip_sp();
    const char c = peek();
    if (c == '"') return basic_string();
    if (c == '\'') return literal_string();
    if (c == '[') {
      const std::size_t at = i_++;
      for (;;) {
        skip_ws_nl();
        // Tested at the top of each turn, this accepts both an empty array and a trailing comma.
        if (peek() == ']') {
          ++i_;
          return true;
        }
        if (!value(depth + 1, at)) return false;
        skip_ws_nl();
        if (peek() == ',') {
          ++i_;
          continue;
        }
        if (peek() == ']') {
          ++i_;
          return true;
        }
        return false;
      }
    }
    if (c == '{') {
      const std::size_t at = i_++;
      for (;;) {
        skip_ws_nl();
        if (peek() == '}') {
          ++i_;
          return true;
        }
        std::size_t comps = 0;
        if (!key_path(comps)) return false;
        skip_sp();
        if (peek() != '=') return false;
        ++i_;
        // Dotted keys inside an inline table deepen the value just as they do at line level.
        if (!value(depth + comps, at)) return false;
        skip_ws_nl();
        if (peek() == ',') {
          ++i_;
          continue;
        }
        if (peek() == '}') {
          ++i_;
          return true;
        }
        return false;
      }
    }
    const std::size_t b = i_;
    while (i_ < s_.size()) {
      const char t = s_[i_];
      if (t == ' ' || t == '\t' || t == '\r' || t == '\n' || t == ',' || t == ']' || t == '}' || t == '#') break;
      ++i_;
    }
    // An empty token, as in "a = " or "[,", stops the scan. number() depends on this, as it reads
    // the first character of its token without checking.
    if (i_ == b) return false;
    // A local date followed by a space and a time is one date-time value.
    const std::string_view tok = s_.substr(b, i_ - b);
    // Without this case, 1979-05-27 07:32:00 would end at the space. Inside an array the scan
    // would then find '0' where it wants a comma and stop, leaving later oversized integers
    // unblanked.
    if (tok.size() == 10 && tok[4] == '-' && tok[7] == '-' && peek() == ' ' && peek(1) >= '0' && peek(1) <= '9') {
      ++i_;
      while (i_ < s_.size()) {
        const char t = s_[i_];
        if (t == ' ' || t == '\t' || t == '\r' || t == '\n' || t == ',' || t == ']' || t == '}' || t == '#') break;
        ++i_;
      }
      return true;
    }
    return number(b, i_);
  }

  static int digit(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    // A digit too large for the base gives -1 like any other character, so 0b12 is not taken as an
    // integer.
    return d >= 0 && d < base ? d : -1;
  }

  // A bare value token [b, e): blank a well-formed integer beyond i64, fail on numbers too large.
  bool number(std::size_t b, std::size_t e) {
    std::string_view t = s_.substr(b, e - b);
    bool negative = false;
    std::size_t k = 0;
    if (t[0] == '+' || t[0] == '-') {
      negative = t[0] == '-';
      k = 1;
    }
    int base = 10;
    // Requiring k == 0 keeps signed prefixes out: +0x10 is read as decimal, fails at the 'x' and
    // is left for toml++. The size test does the same for a bare 0x.
    if (k == 0 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
      base = t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2;
      k = 2;
    }
    // Well-formed integer: digits with single underscores between them; decimal without leading zeros.
    bool is_int = k < t.size();
    u128 mag = 0;
    bool overflow = false;
    for (std::size_t j = k; j < t.size() && is_int; ++j) {
      if (t[j] == '_') {
        // Refuses 1__0, 1_ and 0x_1: an underscore needs a digit before it and one after it. Here
        // j == k means it comes first after the sign or prefix.
        if (j == k || j + 1 >= t.size() || t[j + 1] == '_') is_int = false;
        continue;
      }
      const int d = digit(t[j], base);
      if (d < 0) {
        is_int = false;
        break;
      }
      const u128 limit = ~static_cast<u128>(0);
      // Rearranges mag * base + d > limit so that the test itself cannot wrap. Once set, overflow
      // stays set; mag may wrap afterwards, but it is then no longer used.
      if (mag > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) overflow = true;
      mag = mag * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (is_int && base == 10 && t.size() > k + 1 && t[k] == '0') is_int = false;
    if (!is_int && base == 16 && t.find_first_of(".pP") != std::string_view::npos)
      return fail("hexadecimal floating-point numbers are not TOML", b, e);
    if (is_int) {
      const u128 i64_max = (static_cast<u128>(1) << 63) - 1;
      const u128 i128_min_mag = static_cast<u128>(1) << 127;
      // The accepted range runs from -2^127 to 2^128 - 1, the union of the signed and unsigned
      // 128-bit types. Hence the negative side has its own bound while the positive side relies on
      // the overflow flag.
      if (overflow || (negative && mag > i128_min_mag)) return fail("integer number overflowed", b, e);
      // The negative side reaches one further: -9223372036854775808 fits, while
      // +9223372036854775808 is recorded as wide.
      const bool fits64 = negative ? mag <= i64_max + 1 : mag <= i64_max;
      if (!fits64) {
        wide_[b] = Wide{negative, mag};
        // The zero goes on the first byte, over the sign if there is one, and spaces fill the
        // rest. The length is unchanged, so every later byte offset and column still matches the
        // original. For x = 9223372036854775808 the map key is 4 and the copy reads x = 0 followed
        // by 18 spaces.
        out_[b] = '0';
        for (std::size_t j = b + 1; j < e; ++j) out_[j] = ' ';
      }
      return true;
    }
    // Decimal float: only digits, signs, underscores, '.', 'e'.
    const std::string_view body = t.substr(negative || t[0] == '+' ? 1 : 0);
    if (body == "inf" || body == "nan") return true;
    bool floaty = false;
    std::string clean;
    for (char c : t) {
      if (c == '_') continue;
      if (c == '.' || c == 'e' || c == 'E')
        floaty = true;
      else if (!(c >= '0' && c <= '9') && c != '+' && c != '-')
        return true;  // a date, time or other token
      clean += c;
    }
    if (floaty && t.find(':') == std::string_view::npos) {
      char* endp = nullptr;
      const double v = std::strtod(clean.c_str(), &endp);
      // 1e400 comes back as infinity and is refused here. The endp test limits this to tokens that
      // strtod consumed completely; malformed ones are left to toml++.
      if (endp && *endp == '\0' && std::isinf(v)) return fail("floating-point number overflowed", b, e);
    }
    return true;
  }
};

class Converter {
 public:
  // text must be the original, not the blanked copy, because convert() measures wide literals in
  // it. Line starts are collected once, so offset() has to walk just one line per lookup.
  Converter(std::string_view text, const std::map<std::size_t, Wide>& wide) : text_(text), wide_(wide) {
    line_starts_.push_back(0);
    for (std::size_t k = 0; k < text.size(); ++k)
      if (text[k] == '\n') line_starts_.push_back(k + 1);
  }

  std::size_t offset(const ::toml::source_position& p) const {
    if (p.line == 0) return 0;
    const std::size_t line = static_cast<std::size_t>(p.line) - 1;
    if (line >= line_starts_.size()) return text_.size();
    std::size_t k = line_starts_[line];
    // Columns count characters from 1, so each step skips one lead byte plus its continuation
    // bytes. In "é" = 1 with the quotes, the value is at column 7; six steps, one of them two
    // bytes long, give offset 7. The walk stops at the line's end if the column lies beyond it.
    for (std::size_t col = 1; col < p.column && k < text_.size() && text_[k] != '\n'; ++col) {
      ++k;
      while (k < text_.size() && (static_cast<unsigned char>(text_[k]) & 0xC0) == 0x80) ++k;
    }
    return k;
  }

  // Copies one toml++ node and its children into out, which is expected to be freshly constructed.
  // On false, err is filled and out may be partly built.
  bool convert(const ::toml::node& n, Node& out, std::size_t depth, ReadError& err) {
    const auto& src = n.source();
    if (src.begin.line > 0) {
      out.span = Span{offset(src.begin), offset(src.end)};
      if (out.span.end < out.span.begin) out.span.end = out.span.begin;
      out.has_span = true;
    }
    // The pre-scan counts each header by itself, so it can come out lower than the tree: [a.b]
    // after [[a]] counts 2 there, but b is at depth 3 here, below the array and its element. This
    // check covers such cases.
    if (depth > kMaxDepth + 2) {
      err.kind = ErrorKind::Syntax;
      err.message = "nesting deeper than 128 levels";
      err.span = out.span;
      return false;
    }
    switch (n.type()) {
      case ::toml::node_type::string:
        out.kind = Node::Kind::String;
        out.text = n.as_string()->get();
        return true;
      case ::toml::node_type::integer: {
        out.kind = Node::Kind::Integer;
        // The lookup works because blanking put the zero at the literal's first byte. An ordinary
        // integer has no entry there and takes its value from toml++.
        const auto it = out.has_span ? wide_.find(out.span.begin) : wide_.end();
        if (it != wide_.end()) {
          out.negative = it->second.negative;
          out.mag = it->second.mag;
          // The blanked literal's span is the whole original literal.
          std::size_t e = out.span.begin + 1;
          // toml++ saw a one-character 0, so the end is found again in the original text, using
          // the same stop characters as PreScan::value.
          while (e < text_.size() && text_[e] != ' ' && text_[e] != '\t' && text_[e] != '\r' && text_[e] != '\n' &&
                 text_[e] != ',' && text_[e] != ']' && text_[e] != '}' && text_[e] != '#')
            ++e;
          out.span.end = e;
        } else {
          const std::int64_t v = n.as_integer()->get();
          out.negative = v < 0;
          // Widening to 128 bits before the subtraction avoids negating INT64_MIN in 64 bits,
          // which would overflow; it yields 2^63.
          out.mag = v < 0 ? static_cast<u128>(0) - static_cast<u128>(static_cast<__int128>(v)) : static_cast<u128>(v);
        }
        return true;
      }
      case ::toml::node_type::floating_point:
        out.kind = Node::Kind::Float;
        out.f = n.as_floating_point()->get();
        return true;
      case ::toml::node_type::boolean:
        out.kind = Node::Kind::Boolean;
        out.b = n.as_boolean()->get();
        return true;
      case ::toml::node_type::date:
      case ::toml::node_type::time:
      case ::toml::node_type::date_time: {
        out.kind = Node::Kind::Datetime;
        std::ostringstream os;
        if (auto* d = n.as_date())
          os << d->get();
        else if (auto* t = n.as_time())
          os << t->get();
        else if (auto* dt = n.as_date_time())
          os << dt->get();
        out.text = os.str();
        return true;
      }
      case ::toml::node_type::array: {
        out.kind = Node::Kind::Array;
        const auto& arr = *n.as_array();
        // Sized before the loop, so the references passed down stay valid while the children are
        // filled in.
        out.items.resize(arr.size());
        for (std::size_t k = 0; k < arr.size(); ++k)
          if (!convert(arr[k], out.items[k], depth + 1, err)) return false;
        return true;
      }
      case ::toml::node_type::table: {
        out.kind = Node::Kind::Table;
        const auto& tbl = *n.as_table();
        out.keys.reserve(tbl.size());
        out.items.resize(tbl.size());
        std::size_t k = 0;
        for (auto&& [key, val] : tbl) {
          // keys and items advance together, which Node::find relies on. The order is that of
          // toml++'s table, sorted by key, not that of the document.
          out.keys.emplace_back(key.str());
          if (!convert(val, out.items[k++], depth + 1, err)) return false;
        }
        return true;
      }
      default:
        out.kind = Node::Kind::Table;
        return true;
    }
  }

 private:
  std::string_view text_;
  const std::map<std::size_t, Wide>& wide_;
  std::vector<std::size_t> line_starts_;
};

}  // namespace

// The order matters: UTF-8 is checked first because the later column and character arithmetic
// assumes it, and the pre-scan must finish before toml++ reads the blanked copy. root and err are
// reset on entry; after a false return root may be partly filled and should not be used.
bool parse(std::string_view text, Node& root, ReadError& err) {
  root = Node{};
  err = ReadError{};
  const Utf8Check u = check_utf8(text.data(), text.size());
  if (!u.ok) {
    err.kind = ErrorKind::Syntax;
    err.message = "invalid UTF-8: " + utf8_error_text(u);
    err.span = Span{u.valid_up_to, u.valid_up_to + 1};
    return false;
  }
  std::string blanked(text);
  std::map<std::size_t, Wide> wide;
  PreScan scan(text, blanked, wide);
  scan.run();
  if (scan.failed) {
    err = scan.err;
    return false;
  }
  Converter conv(text, wide);
  try {
    ::toml::table tbl = ::toml::parse(std::string_view(blanked));
    if (!conv.convert(tbl, root, 0, err)) return false;
    root.has_span = false;  // the root table is held by no value
  } catch (const ::toml::parse_error& e) {
    err.kind = ErrorKind::Syntax;
    err.message = std::string(e.description());
    // The position refers to the blanked copy, but maps onto the original because both have the
    // same layout. The span is empty, which display() shows as a single caret.
    const std::size_t at = conv.offset(e.source().begin);
    err.span = Span{at, at};
    return false;
  }
  return true;
}

// Compares content and ignores spans, so equal documents with different layout match. Keys are
// compared in order, and hence items pair up by index.
bool equal_values(const Node& a, const Node& b) {
  if (a.kind != b.kind || a.keys != b.keys || a.items.size() != b.items.size()) return false;
  switch (a.kind) {
    case Node::Kind::String:
    case Node::Kind::Datetime:
      if (a.text != b.text) return false;
      break;
    case Node::Kind::Integer:
      if (a.negative != b.negative || a.mag != b.mag) return false;
      break;
    case Node::Kind::Float:
      // NaN counts as equal to NaN here, unlike with ==, so a tree holding one still equals its
      // copy. 0.0 and -0.0 are equal too.
      if (!(a.f == b.f || (std::isnan(a.f) && std::isnan(b.f)))) return false;
      break;
    case Node::Kind::Boolean:
      if (a.b != b.b) return false;
      break;
    default:
      break;
  }
  for (std::size_t k = 0; k < a.items.size(); ++k)
    if (!equal_values(a.items[k], b.items[k])) return false;
  return true;
}

// Both results start at 1, and the column counts characters, not bytes. An offset past the end
// gives the position just after the last character.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1, col = 1;
  for (std::size_t k = 0; k < offset && k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '\n') {
      ++line;
      col = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++col;
    }
  }
  return {line, col};
}

std::string ReadError::display(std::string_view text) const {
  // Without a position the message is followed by the key path, for example "in `a.b`".
  if (!span) {
    std::string out = message;
    if (!keys.empty()) {
      out += "\nin `";
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k > 0) out += '.';
        out += keys[k];
      }
      out += '`';
    }
    return out;
  }
  // Clamped because a span may point at or beyond the end of the text, as for an error at end of
  // input.
  const std::size_t begin = std::min(span->begin, text.size());
  const auto [line, col] = line_column(text, begin);
  std::size_t ls = begin;
  while (ls > 0 && text[ls - 1] != '\n') --ls;
  std::size_t le = begin;
  while (le < text.size() && text[le] != '\n') ++le;
  std::string_view content = text.substr(ls, le - ls);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  const std::string num = std::to_string(line);
  const std::string gutter(num.size() + 1, ' ');
  const std::size_t in_line = begin - ls;
  std::size_t carets = span->end > span->begin ? span->end - span->begin : 1;
  const std::size_t room = content.size() > in_line ? content.size() - in_line : 0;
  // A span that runs over several lines is underlined on its first line only. An empty span, or
  // one at the end of the line, still gets one caret.
  if (carets > room) carets = room;
  if (carets == 0) carets = 1;
  std::string out = "TOML parse error at line " + num + ", column " + std::to_string(col) + "\n";
  out += gutter + "|\n";
  out += num + " | " + std::string(content) + "\n";
  out += gutter + "|" + std::string(col, ' ') + std::string(carets, '^') + "\n";
  out += message;
  return out;
}

// Prefers the form without escapes: double quotes if nothing needs escaping, then single quotes,
// as for C:\dir, and escapes as the last resort, for example when both kinds of quote occur.
// Control characters rule out the first two, so the output stays on one line.
std::string write_string(std::string_view s) {
  bool plain = true, literal_ok = true;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool control = c < 0x20 || c == 0x7F;
    if (ch == '\\' || ch == '"' || control) plain = false;
    if (ch == '\'' || control) literal_ok = false;
  }
  if (plain || literal_ok) {
    const char q = plain ? '"' : '\'';
    std::string out;
    out.reserve(s.size() + 2);
    out += q;
    out.append(s.data(), s.size());
    out += q;
    return out;
  }
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Six characters and the terminator fit in the buffer, since c is at most 0x7F here.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string write_float(double v, bool f32) {
  // TOML has its own spellings for these, so they are handled first and float_text receives finite
  // values only. The sign of a NaN is dropped.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return ron::float_text(v, f32);
}

std::string write_key(std::string_view k) {
  // An empty key has to be quoted, as TOML has no empty bare key. Quoting also keeps a.b a single
  // key instead of a path of two.
  bool bare = !k.empty();
  for (char c : k)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      bare = false;
  if (bare) return std::string(k);
  std::string out = "\"";
  for (char ch : k) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Boolean:
      return n.b ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Integer: {
      // Anything within int64 or uint64 gets no suffix. Beyond that, 2^64 is labelled i128 because
      // it is at most 2^127 - 1, and 2^127 is labelled u128.
      const bool wide = n.negative ? n.mag > (static_cast<u128>(1) << 63) : n.mag > static_cast<u128>(UINT64_MAX);
      std::string s = "integer `" + ron::int_text(n.negative, n.mag) + "`";
      if (wide) s += (n.negative || n.mag <= (~static_cast<unsigned __int128>(0) >> 1)) ? " as i128" : " as u128";
      return s;
    }
    case Node::Kind::Float:
      return "floating point `" + ron::float_text(n.f, false) + "`";
    case Node::Kind::String:
      return "string " + quote_string(n.text);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Table:
    // A datetime is described as a map here, whereas kind_word() names it datetime.
    case Node::Kind::Datetime:
      return "map";
  }
  return "map";
}

std::string kind_word(const Node& n) {
  switch (n.kind) {
    case Node::Kind::String:
      return "string";
    case Node::Kind::Integer:
      return "integer";
    case Node::Kind::Float:
      return "float";
    case Node::Kind::Boolean:
      return "boolean";
    case Node::Kind::Datetime:
      return "datetime";
    case Node::Kind::Array:
      return "array";
    case Node::Kind::Table:
      return "table";
  }
  return "table";
}

}  // namespace tw::serial::toml
