/*
 * Builds Node trees from JSON text or from an nlohmann::json value, and turns Content into ordered
 * JSON. parse feeds SAX events to TreeBuilder, which attaches each value to the innermost open
 * container, while from_nlohmann walks a finished document recursively through copy. Both take a
 * nesting limit and report a failure as a Syntax error, dropping the partial tree. from_content
 * goes the other way through content_json, with content_key turning map keys into text, and
 * reports an Output error.
 */
#include "serial/json_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "serial/ron_write.hpp"
#include "serial/schema_text.hpp"

namespace tw::serial::json {

namespace {

using K = Node::Kind;

// stack_ holds the containers still open, outermost first, as pointers into the tree. A vector of
// items can move its elements when it grows, but a container gains a new item only after its
// previous child was closed and popped, so no pointer on the stack goes stale. The outermost one
// points at root, so the builder must stay where it is during the parse.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(std::size_t limit) : limit_(limit) {}

  Node root;
  std::string error;

  bool null() override { return put(Node{}); }
  bool boolean(bool v) override {
    Node n;
    n.kind = K::Bool;
    n.b = v;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t v) override {
    Node n;
    n.kind = K::Int;
    n.negative = v < 0;
    // Negating in unsigned arithmetic covers the smallest value too: -5 becomes 2^64 - 5 and then
    // 5, and -2^63 gives 2^63, where negating the signed value would overflow.
    n.mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return put(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n;
    n.kind = K::Int;
    n.mag = v;
    return put(std::move(n));
  }
  bool number_float(number_float_t v, const string_t&) override {
    Node n;
    n.kind = K::Float;
    n.f = v;
    return put(std::move(n));
  }
  bool string(string_t& v) override {
    Node n;
    n.kind = K::String;
    n.text = std::move(v);
    return put(std::move(n));
  }
  bool binary(binary_t&) override {
    error = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open(K::Object); }
  bool key(string_t& k) override {
    // The key waits here until its value or container arrives; place then files both together.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(K::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  std::size_t limit_;
  std::vector<Node*> stack_;
  std::string pending_key_;
  bool have_root_ = false;

  Node* place() {
    if (stack_.empty()) {
      have_root_ = true;
      return &root;
    }
    Node* parent = stack_.back();
    // One key goes in for each item, so keys[i] names items[i], and a repeated key gets a second
    // entry instead of replacing the first.
    if (parent->kind == K::Object) parent->keys.push_back(std::move(pending_key_));
    parent->items.emplace_back();
    return &parent->items.back();
  }
  bool put(Node n) {
    *place() = std::move(n);
    return true;
  }
  bool open(K kind) {
    // The check runs before the container is attached, and scalars don't count. With a limit of 2,
    // [[1]] passes, since the second bracket finds one open container, and [[[ fails at the third.
    if (stack_.size() >= limit_) {
      error = "nesting deeper than " + std::to_string(limit_) + " levels";
      return false;
    }
    Node* n = place();
    n->kind = kind;
    stack_.push_back(n);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

// Expects a freshly built out, since fields that a case doesn't set keep their defaults (an
// unsigned number leaves negative false). depth counts the containers around j, 0 at the top, so
// the limit works as it does in TreeBuilder. On failure out is left partly filled.
bool copy(const nlohmann::json& j, Node& out, std::size_t depth, std::size_t limit, std::string& err) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out.kind = K::Null;
      return true;
    case nlohmann::json::value_t::boolean:
      out.kind = K::Bool;
      out.b = j.get<bool>();
      return true;
    case nlohmann::json::value_t::number_integer: {
      const auto v = j.get<std::int64_t>();
      out.kind = K::Int;
      out.negative = v < 0;
      out.mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      return true;
    }
    case nlohmann::json::value_t::number_unsigned:
      out.kind = K::Int;
      out.mag = j.get<std::uint64_t>();
      return true;
    case nlohmann::json::value_t::number_float:
      out.kind = K::Float;
      out.f = j.get<double>();
      return true;
    case nlohmann::json::value_t::string:
      out.kind = K::String;
      out.text = j.get_ref<const std::string&>();
      return true;
    case nlohmann::json::value_t::binary:
      err = "binary values are not JSON";
      return false;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: {
      if (depth >= limit) {
        err = "nesting deeper than " + std::to_string(limit) + " levels";
        return false;
      }
      const bool obj = j.is_object();
      out.kind = obj ? K::Object : K::Array;
      // Sizing items up front gives each recursive call a fixed slot to fill. Object keys arrive
      // in nlohmann::json's sorted order, with repeated ones already reduced to one.
      out.items.resize(j.size());
      std::size_t k = 0;
      for (auto it = j.begin(); it != j.end(); ++it, ++k) {
        if (obj) out.keys.push_back(it.key());
        if (!copy(*it, out.items[k], depth + 1, limit, err)) return false;
      }
      return true;
    }
  }
  return true;
}

}  // namespace

Result<Node> parse(std::string_view text, std::size_t depth_limit) {
  TreeBuilder b(depth_limit);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b);
  } catch (const nlohmann::json::exception& e) {
    return Error(ErrorKind::Syntax, e.what());
  }
  if (!ok) return Error(ErrorKind::Syntax, b.error.empty() ? "invalid JSON" : b.error);
  return std::move(b.root);
}

Result<Node> from_nlohmann(const nlohmann::json& j, std::size_t depth_limit) {
  Node n;
  std::string err;
  if (!copy(j, n, 0, depth_limit, err)) return Error(ErrorKind::Syntax, err);
  return n;
}

namespace {

using OJ = nlohmann::ordered_json;
using CK = Content::Kind;

// Distinct keys can give the same text, as the integer 1 and the string "1" do; content_json then
// keeps the later value at the earlier key's position.
bool content_key(const Content& k, std::string& out, std::string& err) {
  switch (k.kind) {
    case CK::String:
    case CK::Char:
      out = k.text;
      return true;
    case CK::UnitVariant:
      out = k.text;
      return true;
    case CK::U8:
    case CK::U16:
    case CK::U32:
    case CK::U64:
      out = std::to_string(k.u);
      return true;
    case CK::I8:
    case CK::I16:
    case CK::I32:
    case CK::I64:
      out = std::to_string(k.i);
      return true;
    case CK::Bool:
      out = k.b ? "true" : "false";
      return true;
    default:
      err = "key must be a string";
      return false;
  }
}

bool content_json(const Content& c, OJ& out, std::size_t depth, std::string& err) {
  // depth counts Content levels, not JSON brackets: a Some or Newtype wrapper uses up a level
  // though it adds no nesting to the output.
  if (depth > kDepthLimit + 1) {
    err = "nesting deeper than " + std::to_string(kDepthLimit) + " levels";
    return false;
  }
  auto fields = [&](const std::vector<std::pair<std::string, Content>>& fs, OJ& obj) {
    // Starting from an explicit object makes an empty struct come out as {}, since a default OJ is
    // null.
    obj = OJ::object();
    for (const auto& [name, v] : fs) {
      OJ fv;
      if (!content_json(v, fv, depth + 1, err)) return false;
      obj[name] = std::move(fv);
    }
    return true;
  };
  auto array = [&](const std::vector<Content>& items, OJ& arr) {
    arr = OJ::array();
    for (const Content& e : items) {
      OJ ev;
      if (!content_json(e, ev, depth + 1, err)) return false;
      arr.push_back(std::move(ev));
    }
    return true;
  };
  switch (c.kind) {
    case CK::Bool:
      out = c.b;
      return true;
    case CK::U8:
    case CK::U16:
    case CK::U32:
    case CK::U64:
      out = c.u;
      return true;
    case CK::I8:
    case CK::I16:
    case CK::I32:
    case CK::I64:
      out = c.i;
      return true;
    case CK::F32:
      if (std::isfinite(c.f)) {
        // As the direct bridge: the double nearest to the float's shortest decimal form.
        char buf[32];
        // The float overload gives the shortest digits that read back as the same float. For 0.1f
        // that is 0.1, which strtod turns into the double 0.1; widening directly would give
        // 0.10000000149011612. One byte is held back for the terminator that strtod needs.
        const auto r = std::to_chars(buf, buf + sizeof buf - 1, static_cast<float>(c.f));
        *r.ptr = '\0';
        out = std::strtod(buf, nullptr);
      } else {
        // Infinity and NaN stay in the value as they are; nlohmann-json writes them as null when
        // it dumps the text.
        out = c.f;
      }
      return true;
    case CK::F64:
      out = c.f;
      return true;
    case CK::Char:
    case CK::String:
      out = c.text;
      return true;
    case CK::Bytes:
      out = OJ::array();
      for (std::uint8_t b : c.bytes) out.push_back(b);
      return true;
    case CK::None:
    case CK::Unit:
    case CK::UnitStruct:
      out = nullptr;
      return true;
    case CK::Some:
    case CK::Newtype:
      if (c.items.empty()) {
        out = nullptr;
        return true;
      }
      return content_json(c.items[0], out, depth + 1, err);
    case CK::UnitVariant:
      out = c.text;
      return true;
    case CK::NewtypeVariant: {
      OJ inner;
      // Without an item, inner keeps its default, giving {"Name": null}.
      if (!c.items.empty() && !content_json(c.items[0], inner, depth + 1, err)) return false;
      out = OJ::object();
      out[c.text] = std::move(inner);
      return true;
    }
    case CK::TupleVariant: {
      OJ inner;
      if (!array(c.items, inner)) return false;
      out = OJ::object();
      out[c.text] = std::move(inner);
      return true;
    }
    case CK::StructVariant: {
      OJ inner;
      if (!fields(c.fields, inner)) return false;
      out = OJ::object();
      out[c.text] = std::move(inner);
      return true;
    }
    case CK::Seq:
    case CK::Tuple:
    case CK::TupleStruct:
      return array(c.items, out);
    case CK::Struct:
      return fields(c.fields, out);
    case CK::Map:
      out = OJ::object();
      for (const auto& [k, v] : c.entries) {
        std::string key;
        if (!content_key(k, key, err)) return false;
        OJ jv;
        if (!content_json(v, jv, depth + 1, err)) return false;
        out[key] = std::move(jv);
      }
      return true;
  }
  err = "unknown content";
  return false;
}

}  // namespace

Result<nlohmann::ordered_json> from_content(const Content& c) {
  OJ out;
  std::string err;
  if (!content_json(c, out, 0, err)) return Error(ErrorKind::Output, err);
  return out;
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case K::Null:
      return "unit value";
    case K::Bool:
      return n.b ? "boolean `true`" : "boolean `false`";
    case K::Int:
      // The magnitude is printed with the sign put in front, so the whole range from -2^63 to 2^64
      // - 1 comes out exactly.
      return std::string("integer `") + (n.negative ? "-" : "") + std::to_string(n.mag) + "`";
    case K::Float:
      return "floating point `" + ron::float_text(n.f, false) + "`";
    case K::String:
      return "string " + quote_string(n.text);
    case K::Array:
      return "sequence";
    case K::Object:
      return "map";
  }
  return "unit value";
}

}  // namespace tw::serial::json
