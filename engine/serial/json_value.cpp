#include "serial/json_value.hpp"

#include "serial/ron_write.hpp"
#include "serial/schema_text.hpp"

namespace tw::serial::json {

namespace {

using K = Node::Kind;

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
    if (parent->kind == K::Object) parent->keys.push_back(std::move(pending_key_));
    parent->items.emplace_back();
    return &parent->items.back();
  }
  bool put(Node n) {
    *place() = std::move(n);
    return true;
  }
  bool open(K kind) {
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

bool copy(const nlohmann::json& j, Node& out, std::size_t depth, std::size_t limit, std::string& err) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out.kind = K::Null; return true;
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
    case nlohmann::json::value_t::binary: err = "binary values are not JSON"; return false;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: {
      if (depth >= limit) {
        err = "nesting deeper than " + std::to_string(limit) + " levels";
        return false;
      }
      const bool obj = j.is_object();
      out.kind = obj ? K::Object : K::Array;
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

std::string describe(const Node& n) {
  switch (n.kind) {
    case K::Null: return "unit value";
    case K::Bool: return n.b ? "boolean `true`" : "boolean `false`";
    case K::Int: return std::string("integer `") + (n.negative ? "-" : "") + std::to_string(n.mag) + "`";
    case K::Float: return "floating point `" + ron::float_text(n.f, false) + "`";
    case K::String: return "string " + quote_string(n.text);
    case K::Array: return "sequence";
    case K::Object: return "map";
  }
  return "unit value";
}

}  // namespace tw::serial::json
