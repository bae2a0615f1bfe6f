#pragma once
// Loaders for text files: RON records, TOML, JSON (through the described types of engine/serial) and CSV tables.
// The owner of a record type registers a loader for its file ending:
//   server.register_loader<RonLoader<RecipesData>>("recipes.ron");
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "asset/loader.hpp"
#include "serial/json.hpp"
#include "serial/ron.hpp"
#include "serial/toml.hpp"

#include <nlohmann/json.hpp>

namespace tw::asset {

inline std::string_view as_text(std::span<const std::uint8_t> b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// Shared shape of the text loaders: a name, the endings, one record type.
template <class T>
class TextLoaderBase : public AssetLoader {
 public:
  TextLoaderBase(std::string name, std::vector<std::string> exts) : name_(std::move(name)), exts_(std::move(exts)) {}
  std::string_view name() const override { return name_; }
  std::vector<std::string> extensions() const override { return exts_; }
  AssetType asset_type() const override { return tw::asset::asset_type<T>(); }

 private:
  std::string name_;
  std::vector<std::string> exts_;
};

// A described record read from RON; errors read "Could not parse RON: L:C: cause".
template <class T>
class RonLoader final : public TextLoaderBase<T> {
 public:
  explicit RonLoader(std::vector<std::string> exts, std::string name = "ron")
      : TextLoaderBase<T>(std::move(name), std::move(exts)) {}
  explicit RonLoader(std::string ext) : RonLoader(std::vector<std::string>{std::move(ext)}) {}
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext&) const override {
    auto r = serial::ron::from_str<T>(as_text(bytes));
    if (!r) return std::move(r).error();
    return ErasedAsset::make(std::move(r.value()));
  }
};

template <class T>
class TomlLoader final : public TextLoaderBase<T> {
 public:
  explicit TomlLoader(std::vector<std::string> exts = {"toml"}) : TextLoaderBase<T>("toml", std::move(exts)) {}
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext&) const override {
    const serial::Utf8Check utf8 = serial::check_utf8(bytes.data(), bytes.size());
    if (!utf8.ok) return load_error(fmt::format("Could not interpret as UTF-8: {}", serial::utf8_error_text(utf8)));
    std::string text(as_text(bytes));
    serial::toml::ReadError e;
    auto r = serial::toml::from_str<T>(text, &e);
    if (!r) return load_error(fmt::format("Could not parse TOML: {}", e.display(text)));
    return ErasedAsset::make(std::move(r.value()));
  }
};

template <class T>
class JsonLoader final : public TextLoaderBase<T> {
 public:
  explicit JsonLoader(std::vector<std::string> exts = {"json"}) : TextLoaderBase<T>("json", std::move(exts)) {}
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext&) const override {
    auto r = serial::json::from_str<T>(as_text(bytes));
    if (!r) return load_error(fmt::format("Could not parse JSON: {}", r.error().message));
    return ErasedAsset::make(std::move(r.value()));
  }
};

// The parsed RON tree of a file, kept under another kind's name until that kind's owner registers its typed
// loader (definition files whose record types are not written yet). `get<Kind>` never returns it.
struct RonTree {
  serial::ron::Document document;
};

class RonTreeLoader final : public AssetLoader {
 public:
  RonTreeLoader(AssetType kind, std::vector<std::string> exts) : kind_(kind), exts_(std::move(exts)) {}
  std::string_view name() const override { return "ron"; }
  std::vector<std::string> extensions() const override { return exts_; }
  AssetType asset_type() const override { return kind_; }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext&) const override {
    auto doc = serial::ron::parse(as_text(bytes));
    if (!doc) return std::move(doc).error();
    return ErasedAsset::make(RonTree{std::move(doc.value())});
  }

 private:
  AssetType kind_;
  std::vector<std::string> exts_;
};

// A JSON document as parsed by nlohmann-json; a syntax error is reported, never thrown.
struct JsonDocument {
  nlohmann::json value;
};

class JsonDocumentLoader final : public AssetLoader {
 public:
  explicit JsonDocumentLoader(std::vector<std::string> exts = {"json"}) : exts_(std::move(exts)) {}
  std::string_view name() const override { return "json"; }
  std::vector<std::string> extensions() const override { return exts_; }
  AssetType asset_type() const override { return tw::asset::asset_type<JsonDocument>(); }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext&) const override {
    auto j = nlohmann::json::parse(as_text(bytes), nullptr, false);
    if (j.is_discarded()) return load_error("Could not parse JSON: syntax error");
    return ErasedAsset::make(JsonDocument{std::move(j)});
  }

 private:
  std::vector<std::string> exts_;
};

// Another loader's reading, filed under another kind (for kinds whose owner has not written its loader yet).
class RetaggedLoader final : public AssetLoader {
 public:
  RetaggedLoader(AssetType kind, std::shared_ptr<const AssetLoader> inner) : kind_(kind), inner_(std::move(inner)) {}
  std::string_view name() const override { return inner_->name(); }
  std::vector<std::string> extensions() const override { return inner_->extensions(); }
  AssetType asset_type() const override { return kind_; }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const override {
    return inner_->load(bytes, ctx);
  }

 private:
  AssetType kind_;
  std::shared_ptr<const AssetLoader> inner_;
};

// ---- CSV ----------------------------------------------------------------------------------------------------

// A table read from CSV: the header row names the columns; every row has one field per column.
// Quoted fields ("a,b", "say ""hi""") may hold the delimiter, quotes and line breaks.
struct CsvTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;

  // Index of a named column, or nothing.
  std::optional<std::size_t> column(std::string_view name) const;
  // The field of a row under a column name, or nullptr.
  const std::string* field(std::size_t row, std::string_view column_name) const;
};

// Parses CSV text. Errors name the 1-based line: "Could not parse CSV: line 4: expected 3 fields, found 2".
serial::Result<CsvTable> parse_csv(std::string_view text, char delimiter = ',');

// Loader for CsvTable. Settings: `delimiter` (a one-character string; default ",").
class CsvLoader final : public AssetLoader {
 public:
  explicit CsvLoader(std::vector<std::string> exts = {"csv"}, char delimiter = ',')
      : exts_(std::move(exts)), delimiter_(delimiter) {}
  std::string_view name() const override { return "csv"; }
  std::vector<std::string> extensions() const override { return exts_; }
  AssetType asset_type() const override { return tw::asset::asset_type<CsvTable>(); }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const override;

 private:
  std::vector<std::string> exts_;
  char delimiter_;
};

// Rows of a record type made from a CSV table by the owner's row reader.
template <class Row>
struct CsvRows {
  std::vector<Row> rows;
};

template <class Row>
class CsvRowsLoader final : public AssetLoader {
 public:
  // from_row reads one row of the table (by column name) into a Row or returns an error text.
  using RowReader = serial::Result<Row> (*)(const CsvTable& table, std::size_t row);
  CsvRowsLoader(RowReader reader, std::vector<std::string> exts = {"csv"}, char delimiter = ',')
      : reader_(reader), exts_(std::move(exts)), delimiter_(delimiter) {}
  std::string_view name() const override { return "csv"; }
  std::vector<std::string> extensions() const override { return exts_; }
  AssetType asset_type() const override { return tw::asset::asset_type<CsvRows<Row>>(); }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext&) const override {
    auto t = parse_csv(as_text(bytes), delimiter_);
    if (!t) return std::move(t).error();
    CsvRows<Row> out;
    for (std::size_t i = 0; i < t->rows.size(); ++i) {
      auto r = reader_(*t, i);
      if (!r) return load_error(fmt::format("Could not read CSV row {}: {}", i + 1, r.error().message));
      out.rows.push_back(std::move(r.value()));
    }
    return ErasedAsset::make(std::move(out));
  }

 private:
  RowReader reader_;
  std::vector<std::string> exts_;
  char delimiter_;
};

}  // namespace tw::asset
