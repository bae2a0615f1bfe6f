// RON lexer and parser into the value tree. Recursive descent with an explicit depth budget, so hostile
// nesting ends in an error instead of a stack overflow.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "serial/ron_value.hpp"
#include "serial/ron_write.hpp"
#include "serial/schema_text.hpp"

namespace tw::serial::ron {

// ---------------------------------------------------------------------------------------------------------
// Value helpers

Value Value::boolean(bool v) {
  Value x;
  x.kind = Kind::Bool;
  x.b = v;
  return x;
}
// The magnitude is stored unchanged, so the full unsigned 128-bit range fits; the sign lives apart
// in `negative`.
Value Value::uint(unsigned __int128 v) {
  Value x;
  x.kind = Kind::Int;
  x.mag = v;
  return x;
}
Value Value::sint(__int128 v) {
  Value x;
  x.kind = Kind::Int;
  x.negative = v < 0;
  // The subtraction runs in unsigned arithmetic because negating the lowest __int128 as a signed
  // value would overflow. For v = -5 the cast gives 2^128 - 5, and 0 minus that wraps round to 5.
  x.mag =
      v < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  return x;
}
Value Value::real(double v, bool is_f32) {
  Value x;
  x.kind = Kind::Float;
  x.f = v;
  x.f32 = is_f32;
  return x;
}
Value Value::str(std::string s) {
  Value x;
  x.kind = Kind::String;
  x.text = std::move(s);
  return x;
}
Value Value::chr(std::string utf8) {
  Value x;
  x.kind = Kind::Char;
  x.text = std::move(utf8);
  return x;
}
Value Value::bytes(std::string raw) {
  Value x;
  x.kind = Kind::Bytes;
  x.text = std::move(raw);
  return x;
}
// Unit has no payload, so a default-constructed Value stands for it.
Value Value::unit() { return Value{}; }
Value Value::none() {
  Value x;
  x.kind = Kind::None;
  return x;
}
Value Value::some(Value inner) {
  Value x;
  x.kind = Kind::Some;
  x.items.push_back(std::move(inner));
  return x;
}
Value Value::list(std::vector<Value> items) {
  Value x;
  x.kind = Kind::List;
  x.items = std::move(items);
  return x;
}
// `kv` is a flat run of key, value, key, value, the same layout that parse_map builds.
Value Value::map(std::vector<Value> kv) {
  Value x;
  x.kind = Kind::Map;
  x.items = std::move(kv);
  return x;
}
// Starts a struct with no fields; add_field fills it in, and an empty name makes it anonymous.
Value Value::record(std::string name) {
  Value x;
  x.kind = Kind::Struct;
  x.text = std::move(name);
  return x;
}
Value Value::tuple(std::vector<Value> items, std::string name) {
  Value x;
  x.kind = Kind::Tuple;
  x.items = std::move(items);
  x.text = std::move(name);
  return x;
}
Value Value::ident(std::string name) {
  Value x;
  x.kind = Kind::Ident;
  x.text = std::move(name);
  return x;
}

// Names and values sit in two parallel vectors, so both must grow together: field_names[i] belongs
// to items[i]. The name gets a default Pos because it comes from no source text. Returning *this
// lets calls be chained. Duplicates are not checked.
Value& Value::add_field(std::string name, Value v) {
  field_names.emplace_back(std::move(name), Pos{});
  items.push_back(std::move(v));
  return *this;
}

// Linear search in source order, so the first of two equal names wins. The pointer aims into
// `items` and is dangling once that vector reallocates, for example after another add_field. Null
// means either no such field or a value that is not a struct.
const Value* Value::field(std::string_view name) const {
  if (kind != Kind::Struct) return nullptr;
  for (std::size_t i = 0; i < field_names.size(); ++i)
    if (field_names[i].first == name) return &items[i];
  return nullptr;
}

std::string ParseError::display() const {
  return "Could not parse RON: " + std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": " + cause;
}

// Accepts plain ASCII identifiers only. Names that need the `r#` form, such as `a-b` or `a.b`,
// give false, while words such as `true` and `None` pass because only the characters are looked
// at.
bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!start(s[0])) return false;
  for (char c : s)
    if (!start(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string int_text(bool negative, unsigned __int128 mag) {
  // The largest 128-bit magnitude has 39 decimal digits, so the buffer has room to spare.
  char buf[48];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse below. Testing after the first
  // pass makes zero yield "0" rather than an empty string.
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  } while (mag != 0);
  std::string out;
  if (negative) out += '-';
  while (n > 0) out += buf[--n];
  return out;
}

std::string describe(const Value& v) {
  using K = Value::Kind;
  switch (v.kind) {
    case K::Bool:
      return v.b ? "boolean `true`" : "boolean `false`";
    case K::Int: {
      // Wide means outside the 64-bit ranges: below -2^63 for negatives, above UINT64_MAX
      // otherwise. Exactly -2^63 has magnitude 2^63 and is not wide.
      const bool wide = v.negative ? v.mag > (static_cast<unsigned __int128>(1) << 63)
                                   : v.mag > static_cast<unsigned __int128>(UINT64_MAX);
      std::string s = "integer `" + int_text(v.negative, v.mag) + "`";
      // All ones shifted right by one is 2^127 - 1, the largest signed 128-bit value. So 2^64 is
      // shown "as i128", while 2^127 is shown "as u128".
      if (wide) s += (v.negative || v.mag <= (~static_cast<unsigned __int128>(0) >> 1)) ? " as i128" : " as u128";
      return s;
    }
    case K::Float:
      return "floating point `" + float_text(v.f, v.f32) + "`";
    case K::Char:
      return "character `" + v.text + "`";
    case K::String:
      return "string " + quote_string(v.text);
    case K::Bytes:
      return "byte array";
    case K::Unit:
      return "unit value";
    case K::None:
    case K::Some:
      return "Option value";
    case K::List:
      return "sequence";
    case K::Map:
    case K::Struct:
      return "map";
    case K::Tuple:
      // An anonymous tuple reads as a sequence, the same word as a list; only a named one is
      // called a tuple struct.
      return v.text.empty() ? "sequence" : "tuple struct `" + v.text + "`";
    case K::Ident:
      return "identifier `" + v.text + "`";
  }
  return "value";
}

// ---------------------------------------------------------------------------------------------------------
// Parser

namespace {

using K = Value::Kind;

// Holds one cursor over the text and builds the tree by recursion from parse_value. Methods that
// return bool give false after filling `err`, and callers must then return false at once, leaving
// cursor and depth as they are. An instance is good for one run. The text must already be valid
// UTF-8, since bump moves by whole characters.
class Parser {
 public:
  Parser(std::string_view s, const ParseOptions& o) : s_(s), opts_(o) {}

  // White space is skipped before the header because parse_header tests the cursor directly.
  // Exactly one value must follow: empty or comment-only input fails with the end-of-input
  // message, and `1 2` fails at the `2`.
  bool run(Document& doc) {
    if (!skip_ws()) return false;
    if (!parse_header(doc.extensions)) return false;
    if (!skip_ws()) return false;
    if (at_end()) return fail("Unexpected end of RON");
    if (!parse_value(doc.root)) return false;
    if (!skip_ws()) return false;
    if (!at_end()) return fail("Non-whitespace trailing characters");
    return true;
  }

  // Meaningful only after run has returned false.
  ParseError err;

 private:
  // A view, not a copy, so the caller's text must outlive the parser.
  std::string_view s_;
  ParseOptions opts_;
  std::size_t i_ = 0;
  // Kept in step with i_ by bump, both counting from 1. Moving i_ any other way would make the
  // error positions drift.
  std::uint32_t line_ = 1, col_ = 1;
  std::size_t depth_ = 0;

  bool at_end() const { return i_ >= s_.size(); }
  // Past the end this gives '\0', so lookahead needs no bounds test of its own. A NUL may also
  // stand in the text, so loops that accept arbitrary characters must ask at_end() instead of
  // testing for '\0'.
  char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  Pos pos() const { return Pos{line_, col_}; }

  // Consumes one whole character, not one byte: after a lead byte it also takes the continuation
  // bytes, so a three-byte character moves i_ by 3 and col_ by 1. There is no bounds check, so the
  // cursor must not be at the end.
  void bump() {
    const auto c = static_cast<unsigned char>(s_[i_++]);
    if (c == '\n') {
      ++line_;
      col_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      // Continuation bytes do not start a new column.
      if (i_ < s_.size() && (static_cast<unsigned char>(s_[i_]) & 0xC0) == 0x80) {
        ++col_;
        while (i_ < s_.size() && (static_cast<unsigned char>(s_[i_]) & 0xC0) == 0x80) ++i_;
      } else {
        ++col_;
      }
    }
  }
  // Counts characters. Callers pass byte lengths of ASCII text, where both counts agree. Stops
  // quietly at the end of input.
  void bump_n(std::size_t n) {
    for (std::size_t k = 0; k < n && !at_end(); ++k) bump();
  }

  bool fail(std::string cause) { return fail_at(pos(), std::move(cause)); }
  // The constant false result lets callers write `return fail_at(...)`, recording the error and
  // unwinding in one step.
  bool fail_at(Pos p, std::string cause, ErrorKind kind = ErrorKind::Syntax) {
    err.kind = kind;
    err.pos = p;
    err.cause = std::move(cause);
    return false;
  }

  // `p` is the start of the nested value, so the error points at its opening rather than its
  // contents. With a limit of 2, `[[1]]` parses and `[[[1]]]` fails at the third bracket. Every
  // form that recurses into parse_value must call this first.
  bool enter(Pos p) {
    if (++depth_ > opts_.depth_limit) return fail_at(p, "Exceeded recursion limit", ErrorKind::TooDeep);
    return true;
  }
  // Called on success paths only; a failure ends the whole parse, so the count no longer matters
  // then.
  void leave() { --depth_; }

  // White space and comments ("//" to the end of the line, nested "/* */").
  bool skip_ws() {
    for (;;) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        bump();
      } else if (c == '/' && peek(1) == '/') {
        while (!at_end() && peek() != '\n') bump();
      } else if (c == '/' && peek(1) == '*') {
        // Remembered so that an unclosed comment is reported where it opens, not at the end of the
        // file.
        const Pos start = pos();
        bump_n(2);
        std::size_t nest = 1;
        while (nest > 0) {
          if (at_end()) return fail_at(start, "Unclosed block comment");
          if (peek() == '/' && peek(1) == '*') {
            bump_n(2);
            ++nest;
          } else if (peek() == '*' && peek(1) == '/') {
            bump_n(2);
            --nest;
          } else {
            bump();
          }
        }
      } else {
        return true;
      }
    }
  }

  // Skips white space and comments first, then needs `c`. `what` is only the wording for the
  // error; running out of input gets its own message.
  bool expect(char c, const char* what) {
    if (!skip_ws()) return false;
    if (peek() != c) return at_end() ? fail("Unexpected end of RON") : fail(std::string("Expected ") + what);
    bump();
    return true;
  }

  static bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
  static bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
  // The wider set holds only after `r#`. In plain names a dot, plus or minus ends the identifier.
  static bool raw_ident_char(char c) { return ident_char(c) || c == '.' || c == '+' || c == '-'; }

  // An identifier at the cursor (plain or `r#raw`); empty when none starts here.
  std::string_view peek_ident(std::size_t* len) const {
    std::size_t j = i_;
    if (j + 2 < s_.size() && s_[j] == 'r' && s_[j + 1] == '#' && raw_ident_char(s_[j + 2])) {
      std::size_t k = j + 2;
      while (k < s_.size() && raw_ident_char(s_[k])) ++k;
      *len = k - j;
      return s_.substr(j + 2, k - j - 2);
    }
    if (j >= s_.size() || !ident_start(s_[j])) {
      *len = 0;
      return {};
    }
    std::size_t k = j;
    while (k < s_.size() && ident_char(s_[k])) ++k;
    *len = k - j;
    return s_.substr(j, k - j);
  }

  // `#![enable(a, b)]`, any number of times.
  bool parse_header(Extensions& ext) {
    while (peek() == '#' && peek(1) == '!' && peek(2) == '[') {
      bump_n(3);
      if (!skip_ws()) return false;
      std::size_t len = 0;
      if (peek_ident(&len) != "enable") return fail("Expected `enable` attribute");
      bump_n(len);
      if (!expect('(', "`(`")) return false;
      for (;;) {
        if (!skip_ws()) return false;
        if (peek() == ')') {
          bump();
          break;
        }
        // Taken before the name is consumed, so an unknown extension is reported at its first
        // character.
        const Pos p = pos();
        const std::string_view name = peek_ident(&len);
        if (len == 0) return fail("Expected extension name");
        if (name == "implicit_some")
          ext.implicit_some = true;
        else if (name == "unwrap_newtypes")
          ext.unwrap_newtypes = true;
        else if (name == "unwrap_variant_newtypes")
          ext.unwrap_variant_newtypes = true;
        else if (name == "explicit_struct_names")
          ext.explicit_struct_names = true;
        else
          return fail_at(p, "No RON extension named `" + std::string(name) + "`");
        bump_n(len);
        if (!skip_ws()) return false;
        if (peek() == ',') {
          bump();
        } else if (peek() != ')') {
          return fail("Expected `,` or `)`");
        }
      }
      if (!expect(']', "`]`")) return false;
      if (!skip_ws()) return false;
    }
    return true;
  }

  // Picks the form from the first character or two, then hands over. `out` must be a fresh Value,
  // because the sub-parsers append to its items and leave unused members at their defaults.
  bool parse_value(Value& out) {
    if (!skip_ws()) return false;
    // Set before any prefix is consumed. The sub-parsers read out.pos as the start of the value,
    // so an error in b"..." points at the `b`.
    out.pos = pos();
    if (at_end()) return fail("Unexpected end of RON");
    const char c = peek();
    switch (c) {
      case '(':
        return parse_paren(out, std::string{});
      case '[':
        return parse_list(out);
      case '{':
        return parse_map(out);
      case '"':
        return parse_string(out, false);
      case '\'':
        return parse_char(out);
      default:
        break;
    }
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return parse_number(out);
    // Byte strings and raw strings start like identifiers.
    if (c == 'b' && peek(1) == '"') {
      bump();
      return parse_string(out, true);
    }
    if (c == 'b' && peek(1) == '\'') {
      bump();
      return parse_byte_char(out);
    }
    // `r#` begins both raw strings and raw identifiers, and the third character decides: `r#"` or
    // `r##` is a string, while `r#name` falls through to the identifier code.
    if (c == 'r' && (peek(1) == '"' || (peek(1) == '#' && (peek(2) == '"' || peek(2) == '#')))) {
      bump();
      return parse_raw_string(out, false);
    }
    if (c == 'b' && peek(1) == 'r' && (peek(2) == '"' || peek(2) == '#')) {
      bump_n(2);
      return parse_raw_string(out, true);
    }
    std::size_t len = 0;
    const std::string_view id = peek_ident(&len);
    if (len == 0) return fail("Unexpected character `" + char_at_cursor() + "`");
    // peek_ident strips the `r#`, so the source has to be looked at again. A raw name skips the
    // keyword tests: `r#true` becomes the identifier `true`, not a boolean.
    const bool raw = s_[i_] == 'r' && s_.size() > i_ + 1 && s_[i_ + 1] == '#';
    if (!raw) {
      if (id == "true" || id == "false") {
        bump_n(len);
        out.kind = K::Bool;
        out.b = id == "true";
        return true;
      }
      // Nothing has been consumed yet, so parse_number reads the word itself, as it also does
      // after a sign in `-inf`. A longer name such as `info` is compared whole and stays an
      // identifier.
      if (id == "inf" || id == "NaN") return parse_number(out);
      if (id == "None") {
        bump_n(len);
        out.kind = K::None;
        return true;
      }
      if (id == "Some") {
        const Pos p = pos();
        bump_n(len);
        if (!expect('(', "`(` after `Some`")) return false;
        // `Some(` nests like a bracket and spends one level of depth, so a long chain of Some
        // values is bounded too.
        if (!enter(p)) return false;
        out.kind = K::Some;
        // The child is parsed in place. The reference from back() stays valid because this vector
        // does not grow until the call returns.
        out.items.emplace_back();
        if (!parse_value(out.items.back())) return false;
        if (!skip_ws()) return false;
        // One trailing comma is allowed, as in `Some(1,)`.
        if (peek() == ',') bump();
        if (!expect(')', "`)`")) return false;
        leave();
        return true;
      }
    }
    // An identifier may stand alone or name a parenthesised form, and white space may come
    // between: `Foo (1)` equals `Foo(1)`. Without a `(` it becomes an Ident.
    std::string name(id);
    bump_n(len);
    if (!skip_ws()) return false;
    if (peek() == '(') return parse_paren(out, std::move(name));
    out.kind = K::Ident;
    out.text = std::move(name);
    return true;
  }

  std::string char_at_cursor() const {
    const auto c = static_cast<unsigned char>(peek());
    // The length comes from the top bits of the lead byte: 0xE2 >> 4 is 0xE, which means 3 bytes.
    // The message thus quotes the whole character.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    if (i_ + n > s_.size()) n = s_.size() - i_;
    return std::string(s_.substr(i_, n));
  }

  // After an optional name: `()`, `(a: 1, ...)` or `(1, 2, ...)`.
  bool parse_paren(Value& out, std::string name) {
    const Pos p = out.pos;
    bump();  // '('
    if (!enter(p)) return false;
    if (!skip_ws()) return false;
    // Settled before the field test, as there is no first entry to look at. `()` is the unit
    // value, while `Foo()` is a tuple named Foo with no items.
    if (peek() == ')') {
      bump();
      leave();
      if (name.empty()) {
        out.kind = K::Unit;
      } else {
        out.kind = K::Tuple;
        out.text = std::move(name);
      }
      return true;
    }
    out.text = std::move(name);
    // The first entry decides for the whole form. `(a: 1, 2)` then fails at the 2 for want of a
    // field name, and `(1, a: 2)` fails at the colon. `(1)` is a tuple of one item, not a
    // grouping.
    if (looks_like_field()) {
      out.kind = K::Struct;
      for (;;) {
        if (!skip_ws()) return false;
        if (peek() == ')') break;
        const Pos fp = pos();
        std::size_t len = 0;
        const std::string_view fname = peek_ident(&len);
        if (len == 0) return at_end() ? fail("Unexpected end of RON") : fail("Expected field name");
        // Name and value are added in the same pass, keeping field_names and items aligned.
        // Duplicate names are kept as written.
        out.field_names.emplace_back(std::string(fname), fp);
        bump_n(len);
        if (!expect(':', "`:`")) return false;
        out.items.emplace_back();
        if (!parse_value(out.items.back())) return false;
        if (!comma_or(')')) return false;
      }
    } else {
      out.kind = K::Tuple;
      for (;;) {
        if (!skip_ws()) return false;
        if (peek() == ')') break;
        out.items.emplace_back();
        if (!parse_value(out.items.back())) return false;
        if (!comma_or(')')) return false;
      }
    }
    bump();  // ')'
    leave();
    return true;
  }

  // At the first entry of a parenthesised form: an identifier followed by ':' (not '::').
  bool looks_like_field() const {
    std::size_t len = 0;
    peek_ident(&len);
    if (len == 0) return false;
    std::size_t j = i_ + len;
    // White space and comments may stand between the name and the colon.
    for (;;) {
      while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t' || s_[j] == '\n' || s_[j] == '\r')) ++j;
      if (j + 1 < s_.size() && s_[j] == '/' && s_[j + 1] == '/') {
        while (j < s_.size() && s_[j] != '\n') ++j;
        continue;
      }
      if (j + 1 < s_.size() && s_[j] == '/' && s_[j + 1] == '*') {
        std::size_t nest = 1;
        j += 2;
        while (j < s_.size() && nest > 0) {
          if (j + 1 < s_.size() && s_[j] == '/' && s_[j + 1] == '*') {
            nest++;
            j += 2;
          } else if (j + 1 < s_.size() && s_[j] == '*' && s_[j + 1] == '/') {
            nest--;
            j += 2;
          } else {
            ++j;
          }
        }
        continue;
      }
      break;
    }
    return j < s_.size() && s_[j] == ':' && !(j + 1 < s_.size() && s_[j + 1] == ':');
  }

  // After an element: a comma (then the closer may follow) or the closer itself.
  bool comma_or(char close) {
    if (!skip_ws()) return false;
    if (peek() == ',') {
      bump();
      return true;
    }
    if (peek() == close) return true;
    if (at_end()) return fail("Unexpected end of RON");
    return fail(std::string("Expected `,` or `") + close + "`");
  }

  bool parse_list(Value& out) {
    bump();
    if (!enter(out.pos)) return false;
    out.kind = K::List;
    for (;;) {
      if (!skip_ws()) return false;
      if (peek() == ']') break;
      out.items.emplace_back();
      if (!parse_value(out.items.back())) return false;
      if (!comma_or(']')) return false;
    }
    bump();
    leave();
    return true;
  }

  bool parse_map(Value& out) {
    bump();
    if (!enter(out.pos)) return false;
    out.kind = K::Map;
    for (;;) {
      if (!skip_ws()) return false;
      if (peek() == '}') break;
      // Keys and values go alternately into one vector, so `{1: 2, 3: 4}` gives items 1, 2, 3, 4,
      // and a finished map has an even count. A key may be any value; duplicates are neither
      // merged nor refused.
      out.items.emplace_back();
      if (!parse_value(out.items.back())) return false;
      if (!expect(':', "`:`")) return false;
      out.items.emplace_back();
      if (!parse_value(out.items.back())) return false;
      if (!comma_or('}')) return false;
    }
    bump();
    leave();
    return true;
  }

  // Expects a code point already checked for range and surrogates, as parse_escape does. U+20AC
  // takes the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, giving E2 82 AC.
  static void put_utf8(std::string& o, char32_t cp) {
    if (cp < 0x80) {
      o += static_cast<char>(cp);
    } else if (cp < 0x800) {
      o += static_cast<char>(0xC0 | (cp >> 6));
      o += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      o += static_cast<char>(0xE0 | (cp >> 12));
      o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      o += static_cast<char>(0xF0 | (cp >> 18));
      o += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The -1 also covers the '\0' that peek gives at the end, so digit loops stop there without a
  // separate test.
  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // One escape after the backslash; appends its bytes. `bytes`: \xHH may be any byte, no \u.
  bool parse_escape(std::string& o, bool bytes) {
    // The cursor is just past the backslash, and bad escapes are reported at this character.
    const Pos p = pos();
    if (at_end()) return fail("Unexpected end of RON");
    const char c = peek();
    bump();
    switch (c) {
      case '"':
        o += '"';
        return true;
      case '\'':
        o += '\'';
        return true;
      case '\\':
        o += '\\';
        return true;
      case '/':
        o += '/';
        return true;
      case 'n':
        o += '\n';
        return true;
      case 'r':
        o += '\r';
        return true;
      case 't':
        o += '\t';
        return true;
      case '0':
        o += '\0';
        return true;
      case 'b':
        o += '\b';
        return true;
      case 'f':
        o += '\f';
        return true;
      case 'x': {
        const int h = hex_digit(peek()), l = hex_digit(peek(1));
        if (h < 0 || l < 0) return fail_at(p, "Invalid escape sequence");
        bump_n(2);
        const int v = h * 16 + l;
        // In text a lone byte above 0x7F would break the UTF-8, so `\x41` gives 'A' while `\xFF`
        // is accepted only in byte literals.
        if (!bytes && v > 0x7F) return fail_at(p, "Invalid escape sequence");
        o += static_cast<char>(v);
        return true;
      }
      case 'u': {
        if (bytes) return fail_at(p, "Invalid escape sequence");
        char32_t cp = 0;
        if (peek() == '{') {
          bump();
          int n = 0;
          while (peek() != '}') {
            const int d = hex_digit(peek());
            // One to six digits are allowed, so `cp` stays at or below 0xFFFFFF and cannot
            // overflow before the range test.
            if (d < 0 || ++n > 6) return fail_at(p, "Invalid escape sequence");
            cp = cp * 16 + static_cast<char32_t>(d);
            bump();
          }
          if (n == 0) return fail_at(p, "Invalid escape sequence");
          bump();
        } else {
          for (int n = 0; n < 4; ++n) {
            const int d = hex_digit(peek());
            if (d < 0) return fail_at(p, "Invalid escape sequence");
            cp = cp * 16 + static_cast<char32_t>(d);
            bump();
          }
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail_at(p, "Invalid escape sequence");
        put_utf8(o, cp);
        return true;
      }
      default:
        return fail_at(p, "Invalid escape sequence");
    }
  }

  bool parse_string(Value& out, bool bytes) {
    const Pos p = out.pos;
    bump();  // '"'
    std::string o;
    for (;;) {
      if (at_end()) return fail_at(p, "Unterminated string");
      const char c = peek();
      if (c == '"') {
        bump();
        break;
      }
      if (c == '\\') {
        bump();
        if (!parse_escape(o, bytes)) return false;
        continue;
      }
      // bump may take several bytes, so the slice between the old and new index copies the whole
      // character. Line breaks are kept as they stand, and in a byte string a non-ASCII character
      // adds its UTF-8 bytes.
      const std::size_t start = i_;
      bump();
      o.append(s_.substr(start, i_ - start));
    }
    out.kind = bytes ? K::Bytes : K::String;
    out.text = std::move(o);
    return true;
  }

  // After the 'r': hashes, '"', text, '"', the same hashes.
  bool parse_raw_string(Value& out, bool bytes) {
    const Pos p = out.pos;
    std::size_t hashes = 0;
    while (peek() == '#') {
      bump();
      ++hashes;
    }
    if (peek() != '"') return fail("Expected `\"` in raw string");
    bump();
    const std::size_t start = i_;
    for (;;) {
      if (at_end()) return fail_at(p, "Unterminated string");
      if (peek() == '"') {
        // A quote closes the string only when as many hashes follow as opened it. In `r#"a"b"#`
        // the second quote is followed by `b`, so k stays 0 and it counts as text.
        std::size_t k = 0;
        while (k < hashes && peek(1 + k) == '#') ++k;
        if (k == hashes) {
          out.text = std::string(s_.substr(start, i_ - start));
          bump_n(1 + hashes);
          break;
        }
      }
      bump();
    }
    out.kind = bytes ? K::Bytes : K::String;
    return true;
  }

  bool parse_char(Value& out) {
    const Pos p = out.pos;
    bump();  // '\''
    std::string o;
    if (at_end()) return fail_at(p, "Unterminated character");
    if (peek() == '\\') {
      bump();
      if (!parse_escape(o, false)) return false;
    } else if (peek() == '\'') {
      return fail_at(p, "Empty character literal");
    } else {
      // One whole character of any UTF-8 length is taken; the closing quote must follow directly,
      // so 'ab' is an error.
      const std::size_t start = i_;
      bump();
      o.append(s_.substr(start, i_ - start));
    }
    if (peek() != '\'') return fail_at(p, "Expected `'` to end the character");
    bump();
    out.kind = K::Char;
    out.text = std::move(o);
    return true;
  }

  // b'x': a byte, read as an unsigned integer.
  bool parse_byte_char(Value& out) {
    const Pos p = out.pos;
    bump();  // '\''
    std::string o;
    if (peek() == '\\') {
      bump();
      if (!parse_escape(o, true)) return false;
    } else if (!at_end() && static_cast<unsigned char>(peek()) < 0x80 && peek() != '\'') {
      o += peek();
      bump();
    }
    // One test catches an empty literal, a non-ASCII character and a missing closing quote, since
    // the branches above append nothing for the first two.
    if (o.size() != 1 || peek() != '\'') return fail_at(p, "Invalid byte literal");
    bump();
    out.kind = K::Int;
    // The cast goes through unsigned char so that `\xFF` gives 255 instead of a sign-extended
    // value. `b'a'` gives 97.
    out.mag = static_cast<unsigned char>(o[0]);
    return true;
  }

  // The sign is read first and kept apart, so it applies to all forms: `-inf`, `-0x10`, `-1.5`.
  bool parse_number(Value& out) {
    const Pos p = out.pos;
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      bump();
    }
    std::size_t len = 0;
    const std::string_view id = peek_ident(&len);
    if (id == "inf" || id == "NaN") {
      bump_n(len);
      out.kind = K::Float;
      out.f = id == "inf" ? HUGE_VAL : std::nan("");
      if (negative) out.f = -out.f;
      return true;
    }
    int base = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
      base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
      bump_n(2);
    }
    if (base != 10) {
      unsigned __int128 mag = 0;
      bool any = false, overflow = false;
      for (;;) {
        const char c = peek();
        if (c == '_') {
          bump();
          continue;
        }
        // The hex table serves the three prefixed bases, and a digit not below `base` ends the
        // number. In `0b12` the loop stops at the 2, which the ident_char test then rejects.
        const int d = hex_digit(c);
        if (d < 0 || d >= base) break;
        any = true;
        const unsigned __int128 limit = ~static_cast<unsigned __int128>(0);
        // Tests mag * base + d > limit rearranged so that the test itself cannot overflow. The
        // flag sticks, so the wrapped `mag` is not used afterwards.
        if (mag > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) overflow = true;
        mag = mag * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        bump();
      }
      if (!any) return fail_at(p, "Expected integer digits");
      if (overflow) return fail_at(p, "Integer literal too large");
      if (ident_char(peek())) return fail("Unexpected character in number");
      out.kind = K::Int;
      // Integer zero has no sign: `-0x0` and `0x0` give equal values.
      out.negative = negative && mag != 0;
      out.mag = mag;
      return true;
    }
    // Decimal: digits [ '.' digits ] [ exponent ]
    std::string digits;
    bool is_float = false, any = false;
    while ((peek() >= '0' && peek() <= '9') || peek() == '_') {
      if (peek() != '_') {
        digits += peek();
        any = true;
      }
      bump();
    }
    // Two dots in a row are left alone, so `1..2` ends the number after the 1.
    if (peek() == '.' && !(peek(1) == '.')) {
      // "1." and ".5" are floats; an identifier after the dot is not part of the number.
      if (!(ident_start(peek(1)) && peek(1) != 'e' && peek(1) != 'E')) {
        is_float = true;
        digits += '.';
        bump();
        while ((peek() >= '0' && peek() <= '9') || peek() == '_') {
          if (peek() != '_') {
            digits += peek();
            any = true;
          }
          bump();
        }
      }
    }
    if (!any) return fail_at(p, "Expected a number");
    // The exponent is scanned with an offset, and the cursor moves only once a digit has been
    // found. An exponent alone makes a float: `2e3` is 2000.0, not an integer.
    if (peek() == 'e' || peek() == 'E') {
      std::string exp = "e";
      std::size_t k = 1;
      if (peek(k) == '+' || peek(k) == '-') exp += peek(k++);
      bool exp_digits = false;
      while ((peek(k) >= '0' && peek(k) <= '9') || peek(k) == '_') {
        if (peek(k) != '_') {
          exp += peek(k);
          exp_digits = true;
        }
        ++k;
      }
      if (!exp_digits) return fail_at(p, "Invalid float exponent");
      bump_n(k);
      digits += exp;
      is_float = true;
    }
    // Rejects letters, digits or underscores stuck to the number, as in `12abc`, instead of
    // reading them as a second token.
    if (ident_char(peek())) return fail("Unexpected character in number");
    if (is_float) {
      errno = 0;
      // `digits` holds neither underscores nor a sign: `-1_000.5e2` arrives as "1000.5e2".
      // Negating afterwards keeps the sign of `-0.0`, unlike the integer case.
      const double v = std::strtod(digits.c_str(), nullptr);
      out.kind = K::Float;
      out.f = negative ? -v : v;
      return true;
    }
    unsigned __int128 mag = 0;
    // With is_float false the string holds nothing but '0' to '9', so each difference is a digit
    // value.
    for (char c : digits) {
      const unsigned d = static_cast<unsigned>(c - '0');
      const unsigned __int128 limit = ~static_cast<unsigned __int128>(0);
      if (mag > (limit - d) / 10) return fail_at(p, "Integer literal too large");
      mag = mag * 10 + d;
    }
    out.kind = K::Int;
    out.negative = negative && mag != 0;
    out.mag = mag;
    return true;
  }
};

// Position of byte offset `off` (line and character column).
Pos position_of(std::string_view s, std::size_t off) {
  Pos p;
  for (std::size_t k = 0; k < off && k < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

}  // namespace

Result<Document> parse(std::string_view text, const ParseOptions& opts, ParseError* detail) {
  // Must come before the Parser, whose cursor takes any run of continuation bytes as part of one
  // character. The reported position is the end of the valid prefix.
  const Utf8Check u = check_utf8(text.data(), text.size());
  if (!u.ok) {
    ParseError e{ErrorKind::Syntax, position_of(text, u.valid_up_to), "Invalid UTF-8: " + utf8_error_text(u)};
    if (detail) *detail = e;
    return e.to_error();
  }
  Parser p(text, opts);
  Document doc;
  if (!p.run(doc)) {
    // `detail` is optional and written only on failure, so a caller must not read it after
    // success. The partly built document is dropped.
    if (detail) *detail = p.err;
    return p.err.to_error();
  }
  return doc;
}

}  // namespace tw::serial::ron
