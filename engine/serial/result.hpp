#pragma once
// Error and result types shared by every serialization driver, and the writers' nesting guard.
//
// `Error` carries a kind (for callers that branch on it, e.g. the replication layer, whose wire errors have no
// text) and the displayed message (the exact text a user or log sees). `Result<T>` is a small stand-in for
// std::expected, which GCC 12 lacks.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tw::serial {

// One level of nesting, counted in `depth` while it lives: the writers' guard against unbounded nesting.
struct DepthGuard {
  std::size_t& depth;
  explicit DepthGuard(std::size_t& d) : depth(++d) {}
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

enum class ErrorKind : std::uint8_t {
  // Schema errors, shared by every self-describing reader (MessagePack save reader, RON, JSON, TOML,
  // type registry). Their message is the full displayed text.
  InvalidType,
  InvalidValue,
  InvalidLength,
  UnknownVariant,
  MissingField,
  DuplicateField,
  UnknownField,
  InvalidEntity,
  Custom,  // any other text a reader composes (the save reader's plain "message" kind)

  // Compact binary wire. These carry no text (the message holds a short fixed name for logs).
  EndOfInput,
  BadVarint,
  BadBool,
  BadOption,
  BadUtf8,
  TextWriting,
  // (InvalidValue is shared: on the wire it keeps no text.)

  // MessagePack save reader.
  MarkerRead,
  DataRead,
  WrongMarker,
  NumberOutOfRange,
  CountMismatch,
  OtherText,
  InvalidUtf8,
  TooDeep,

  // Text formats (RON, JSON, TOML): syntax errors of the input itself.
  Syntax,
  // Writers: the output failed.
  Output,
};

struct Error {
  ErrorKind kind = ErrorKind::Custom;
  std::string message;

  Error() = default;
  Error(ErrorKind k, std::string msg) : kind(k), message(std::move(msg)) {}

  const std::string& what() const { return message; }
  friend bool operator==(const Error&, const Error&) = default;
};

// Fixed names of kinds that carry no text of their own (wire errors); used for logs and test output.
const char* error_kind_name(ErrorKind kind);

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const T& v) : data_(std::in_place_index<0>, v) {}
  Result(T&& v) : data_(std::in_place_index<0>, std::move(v)) {}
  Result(Error e) : data_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(data_); }
  Error&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  Result() = default;
  Result(Error e) : error_(std::move(e)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace tw::serial

// Propagates a failed Result<void>/Result<T> from the enclosing function (which must return a Result).
#define TW_SERIAL_TRY(expr)                                                 \
  do {                                                                      \
    auto&& tw_serial_try_r_ = (expr);                                       \
    if (!tw_serial_try_r_.ok()) return std::move(tw_serial_try_r_).error(); \
  } while (0)
