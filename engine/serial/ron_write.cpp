/*
 * Turns a value tree into indented RON text. `to_pretty` runs one Writer from level 0, and `write`
 * recurses through `items`, appending to the shared buffer `out` and using the float and string
 * helpers for those leaves. A failure travels up as a false return with its reason in `err`, and
 * the partial text is dropped. Nesting is tracked twice: `level`, passed as an argument, sets the
 * indentation, while `depth_` counts open containers against the limit.
 */
#include "serial/ron_write.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "serial/schema_text.hpp"

namespace tw::serial::ron {

// A NaN loses its sign, but negative zero keeps it and prints "-0.0".
std::string float_text(double v, bool f32) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Shortest round-trip digits from the scientific form, then laid out without exponent, so that large
  // values print as their shortest digits padded with zeros (2.25e300 -> "225" and 298 zeros).
  char buf[64];
  std::to_chars_result r;
  // Narrowing first gives the shortest digits for the 32-bit value: 0.1f held in a double prints
  // "0.1", not "0.10000000149011612".
  if (f32)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific);
  else
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string out;
  std::size_t k = 0;
  if (sci[0] == '-') {
    out += '-';
    k = 1;
  }
  std::string digits;
  for (std::size_t j = k; j < e; ++j)
    if (sci[j] != '.') digits += sci[j];
  // `to_chars` writes no terminating NUL, so the exponent is copied into a string before `atoi`
  // reads it.
  const int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = 0.d1d2d3... * 10^(exp + 1)
  const int point = exp + 1;  // digits before the decimal point
  // 0.00123 is "1.23e-03": digits "123", exp -3, point -2, so two zeros go between "0." and the
  // digits.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // The value is integral here; ".0" keeps its text distinct from that of an Int.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    // The point falls inside the digits: 12.5 is "1.25e+01", digits "125", point 2, giving "12"
    // and "5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

// Decodes one UTF-8 sequence. An invalid one (a stray byte, an overlong form, a surrogate, a value above
// U+10FFFF, a sequence cut short) is read as U+FFFD over the bytes that make up the error, as the lossy
// conversion counts them, so the written text is always valid UTF-8 and reads back the same.
char32_t next_cp(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // Four bytes hold the longest UTF-8 sequence. The window may also cut into the following
  // character, so a failed check matters only when nothing at its start was valid.
  const std::size_t window = std::min<std::size_t>(4, s.size() - i);
  const Utf8Check check = check_utf8(s.data() + i, window);
  if (!check.ok && check.valid_up_to == 0) {
    // An incomplete sequence is always the end of the text (the window holds any complete one).
    i += check.error_len == 0 ? window : check.error_len;
    return 0xFFFD;
  }
  // `n` is the number of continuation bytes, each adding six bits: C3 A9 has n = 1 and gives (0x03
  // << 6) | 0x29 = 0xE9.
  const std::size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t cp = n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n + 1;
  return cp;
}

// Only the delimiter passed as `quote` is escaped, so an apostrophe stays bare in a string and a
// double quote stays bare in a character. Each `continue` inside the switch moves on to the next
// character of the loop.
void escape_into(std::string& out, std::string_view s, char quote) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t cp = next_cp(s, i);
    switch (cp) {
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (cp == static_cast<char32_t>(quote)) {
      out += '\\';
      out += quote;
      continue;
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
      continue;
    }
    // The byte comparison tells a genuine U+FFFD in the input, copied below, from one standing in
    // for bad bytes.
    if (cp == 0xFFFD && s.substr(start, i - start) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";  // not UTF-8: write the replacement character, never invalid text
      continue;
    }
    out.append(s.substr(start, i - start));
  }
}

class Writer {
 public:
  explicit Writer(const WriteOptions& o) : opts_(o) {}
  std::string out;
  Error err;

  // Appends `v` at the current end of `out`; the caller has already indented the line. `level` is
  // the level of the line on which the value starts, so a multi-line value puts its closing
  // bracket there.
  bool write(const Value& v, std::size_t level) {
    using K = Value::Kind;
    switch (v.kind) {
      case K::Bool:
        out += v.b ? "true" : "false";
        return true;
      case K::Int:
        out += int_text(v.negative, v.mag);
        return true;
      case K::Float:
        out += float_text(v.f, v.f32);
        return true;
      case K::Char:
        out += '\'';
        escape_into(out, v.text, '\'');
        out += '\'';
        return true;
      case K::String:
        out += string_literal(v.text);
        return true;
      case K::Bytes: {
        out += "b\"";
        for (char ch : v.text) {
          // Without the unsigned conversion, a byte such as 0xFF could be sign-extended where char
          // is signed and print as more than two hex digits.
          const auto c = static_cast<unsigned char>(ch);
          if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
          } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
          } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
          }
        }
        out += '"';
        return true;
      }
      case K::Unit:
        out += "()";
        return true;
      case K::None:
        out += "None";
        return true;
      case K::Some:
        if (!enter()) return false;
        out += "Some(";
        // An empty `items` is tested first, so `items[0]` is never read then. If the nested write
        // failed, `err` already holds its reason and must not be replaced.
        if (v.items.empty() || !write(v.items[0], level)) return v.items.empty() ? fail("Some without a value") : false;
        out += ')';
        leave();
        return true;
      case K::Ident:
        if (!name(v.text)) return false;
        return true;
      case K::Tuple:
        if (!enter()) return false;
        if (!v.text.empty() && !name(v.text)) return false;
        out += '(';
        for (std::size_t k = 0; k < v.items.size(); ++k) {
          if (k > 0) out += ", ";
          // Tuple items share the tuple's line, so `level` is unchanged, although the tuple still
          // counts towards the depth limit.
          if (!write(v.items[k], level)) return false;
        }
        out += ')';
        leave();
        return true;
      case K::Struct:
        if (!enter()) return false;
        if (!v.text.empty() && !name(v.text)) return false;
        out += '(';
        if (!v.items.empty()) {
          out += '\n';
          for (std::size_t k = 0; k < v.items.size(); ++k) {
            indent(level + 1);
            // The count is checked before indexing `field_names`, which may be shorter than
            // `items`.
            if (k >= v.field_names.size() || !name(v.field_names[k].first)) {
              return k >= v.field_names.size() ? fail("record field without a name") : false;
            }
            out += ": ";
            if (!write(v.items[k], level + 1)) return false;
            out += ",\n";
          }
          indent(level);
        }
        out += ')';
        leave();
        return true;
      case K::List:
        if (!enter()) return false;
        out += '[';
        if (!v.items.empty()) {
          out += '\n';
          for (const Value& e : v.items) {
            indent(level + 1);
            if (!write(e, level + 1)) return false;
            out += ",\n";
          }
          indent(level);
        }
        out += ']';
        leave();
        return true;
      case K::Map:
        if (!enter()) return false;
        out += '{';
        if (v.items.size() >= 2) {
          out += '\n';
          // Keys and values alternate in `items`; the k + 1 bound keeps the value's index in
          // range, so three items yield one pair.
          for (std::size_t k = 0; k + 1 < v.items.size(); k += 2) {
            indent(level + 1);
            if (!write(v.items[k], level + 1)) return false;
            out += ": ";
            if (!write(v.items[k + 1], level + 1)) return false;
            out += ",\n";
          }
          indent(level);
        }
        out += '}';
        leave();
        return true;
    }
    // Reached only when `kind` holds none of the enumerators, since every case returns.
    return fail("unknown value kind");
  }

 private:
  WriteOptions opts_;
  std::size_t depth_ = 0;

  bool fail(std::string msg) {
    err = Error(ErrorKind::Output, std::move(msg));
    return false;
  }
  // Counts the container before comparing: with a limit of 2, two nested containers pass and a
  // third fails. Each successful call is paired with `leave()` on the success path only, so a
  // Writer is not reusable after a failure.
  bool enter() {
    if (++depth_ > opts_.depth_limit) return fail("Exceeded recursion limit");
    return true;
  }
  void leave() { --depth_; }
  // Names are written verbatim, without escaping, so anything but an identifier is refused. An
  // empty name fails too, which is why records and tuples test for one before calling.
  bool name(const std::string& n) {
    if (!is_identifier(n)) return fail("Invalid identifier `" + n + "`");
    out += n;
    return true;
  }
  void indent(std::size_t level) { out.append(level * 4, ' '); }
};

}  // namespace

std::string string_literal(std::string_view s) {
  std::string out = "\"";
  escape_into(out, s, '"');
  out += '"';
  return out;
}

Result<std::string> to_pretty(const Value& v, const WriteOptions& opts) {
  Writer w(opts);
  if (!w.write(v, 0)) return w.err;
  // `out` is a member, so without the explicit move the text would be copied.
  return std::move(w.out);
}

}  // namespace tw::serial::ron
