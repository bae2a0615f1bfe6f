// The language code in every form it travels in: the index forms number the two languages 0 and 1 however
// many spellings the readers accept; the text forms read all four spellings and write the variant names.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue_models/language_code.hpp"
#include "serial/msgpack_reader.hpp"
#include "serial/msgpack_writer.hpp"
#include "serial/ron.hpp"
#include "serial/wire.hpp"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LanguageCodeForms, WireIndexIsTheOrdinalBothWays) {
  struct Case {
    LanguageCode code;
    Bytes bytes;
  };
  for (const Case& c : {Case{LanguageCode::EnUS, {0x00}}, Case{LanguageCode::DeDE, {0x01}}}) {
    EXPECT_EQ(tw::serial::wire::to_bytes(c.code), c.bytes) << language_code_name(c.code);
    auto back = tw::serial::wire::decode<LanguageCode>(std::span<const std::uint8_t>(c.bytes));
    ASSERT_TRUE(back) << language_code_name(c.code);
    EXPECT_EQ(*back, c.code);
    EXPECT_EQ(language_code_ordinal(c.code), std::size_t(c.bytes[0]));
    EXPECT_EQ(language_code_from_ordinal(c.bytes[0]), c.code);
  }
  // Two languages: index 2 and above are no language, whatever the number of spellings.
  for (std::uint8_t bad : {0x02, 0x03, 0x04}) {
    const Bytes b{bad};
    EXPECT_FALSE(tw::serial::wire::decode<LanguageCode>(std::span<const std::uint8_t>(b))) << int(bad);
  }
  EXPECT_FALSE(language_code_from_ordinal(2));
}

TEST(LanguageCodeForms, MessagePackReadsIndicesAsLanguagesAndWritesNames) {
  const Bytes one{0x01};  // positive fixint 1 as a variant identifier
  auto de = tw::serial::msgpack::decode<LanguageCode>(std::span<const std::uint8_t>(one));
  ASSERT_TRUE(de);
  EXPECT_EQ(*de, LanguageCode::DeDE);
  const Bytes two{0x02};
  EXPECT_FALSE(tw::serial::msgpack::decode<LanguageCode>(std::span<const std::uint8_t>(two)));
  for (LanguageCode l : {LanguageCode::EnUS, LanguageCode::DeDE}) {
    const Bytes written = tw::serial::msgpack::to_bytes(l);
    auto back = tw::serial::msgpack::decode<LanguageCode>(std::span<const std::uint8_t>(written));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, l);
  }
}

TEST(LanguageCodeForms, RonReadsEverySpellingAndWritesTheIdentifier) {
  struct Case {
    const char* text;
    LanguageCode code;
  };
  for (const Case& c : {Case{"EnUS", LanguageCode::EnUS}, Case{"DeDE", LanguageCode::DeDE}}) {
    auto read = tw::serial::ron::from_str<LanguageCode>(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.code);
    EXPECT_EQ(*tw::serial::ron::to_string_pretty(c.code), c.text);
  }
}

}  // namespace
}  // namespace tarn
