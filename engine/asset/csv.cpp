/*
 * Parses delimited text into a table whose first record names the columns, and looks fields up by
 * row and column name. The parser walks the text once, building a field, then a record, then a
 * row, and stops at the first error with its line number. CsvLoader picks the delimiter, from its
 * own default or the asset's settings, before parsing.
 */
#include <fmt/format.h>

#include "asset/text_loaders.hpp"

namespace tw::asset {

std::optional<std::size_t> CsvTable::column(std::string_view name) const {
  // When two columns share a name, the first one wins.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return i;
  return std::nullopt;
}

const std::string* CsvTable::field(std::size_t row, std::string_view column_name) const {
  auto c = column(column_name);
  if (!c || row >= rows.size()) return nullptr;
  // The index is in range for parsed tables because parse_csv rejects rows whose length differs
  // from the header's.
  return &rows[row][*c];
}

serial::Result<CsvTable> parse_csv(std::string_view text, char delim) {
  auto fail = [](std::size_t line, std::string why) {
    return load_error(fmt::format("Could not parse CSV: line {}: {}", line, why));
  };
  // A UTF-8 byte order mark would otherwise become part of the first column's name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvTable t;
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0, line = 1, record_line = 1;
  bool header = true;
  auto end_record = [&]() -> std::optional<serial::Error> {
    record.push_back(std::move(field));
    field.clear();
    if (header) {
      t.columns = std::move(record);
      header = false;
    } else if (record.size() == 1 && record[0].empty()) {
      // blank line
    } else {
      if (record.size() != t.columns.size())
        return fail(record_line, fmt::format("expected {} fields, found {}", t.columns.size(), record.size()));
      t.rows.push_back(std::move(record));
    }
    record.clear();
    return std::nullopt;
  };
  while (i < text.size()) {
    char c = text[i];
    // A quote is special only at the start of a field; in a"b it is an ordinary character.
    if (c == '"' && field.empty()) {
      ++i;
      for (;;) {
        if (i >= text.size()) return fail(record_line, "unterminated quoted field");
        if (text[i] == '"') {
          // A doubled quote stands for one quote, so "a""b" yields a"b.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\n') ++line;
        field += text[i++];
      }
      if (i < text.size() && text[i] != delim && text[i] != '\n' && text[i] != '\r')
        return fail(line, "text after a closing quote");
      continue;
    }
    if (c == delim) {
      record.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      if (auto e = end_record()) return *e;
      ++line;
      record_line = line;
    } else {
      field += c;
      ++i;
    }
  }
  // Ends a last record that has no line break; after "1," the record is not empty, so the trailing
  // empty field still counts.
  if (!field.empty() || !record.empty()) {
    if (auto e = end_record()) return *e;
  }
  if (header) return fail(1, "missing header row");
  return t;
}

LoadResult CsvLoader::load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const {
  char delim = delimiter_;
  if (const auto* v = ctx.setting("delimiter")) {
    if (v->kind != serial::ron::Value::Kind::String || v->text.size() != 1)
      return load_error("CSV setting `delimiter` must be a one-character string");
    delim = v->text[0];
  }
  auto t = parse_csv(as_text(bytes), delim);
  if (!t) return std::move(t).error();
  return ErasedAsset::make(std::move(t.value()));
}

}  // namespace tw::asset
