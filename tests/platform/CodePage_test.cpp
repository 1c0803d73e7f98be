#include "CodePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pagrin {
namespace {

struct GbkCase {
  const char* utf8;
  const char* gbk;
};

class GbkRoundTrip : public ::testing::TestWithParam<GbkCase> {};

TEST_P(GbkRoundTrip, ConvertsBothWaysByteForByte) {
  const auto& c = GetParam();
  EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
  EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
  EXPECT_EQ(GbkToUtf8Strict(c.gbk), std::optional<std::string>(c.utf8));
  EXPECT_EQ(Utf8ToGbkStrict(c.utf8), std::optional<std::string>(c.gbk));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GbkRoundTrip,
    ::testing::Values(GbkCase{"", ""}, GbkCase{"ASCII 123", "ASCII 123"},
                      GbkCase{"中", "\xD6\xD0"},
                      GbkCase{"未知错误", "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3"},
                      GbkCase{"€", "\x80"},  // code page 936 has the euro at 0x80
                      GbkCase{"a发票b", "a\xB7\xA2\xC6\xB1" "b"}));

TEST(CodePage, UnmappableCharactersFollowThePolicy) {
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80z"), "a?z");  // U+1F600 has no GBK form
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80z", Unmappable::kCharRef), "a&#128512;z");
  EXPECT_EQ(Utf8ToGbk("a\xFFz"), "a?z");  // invalid UTF-8 byte
  // The strict conversion tells them from a "?" of the text's own.
  EXPECT_FALSE(Utf8ToGbkStrict("a\xF0\x9F\x98\x80z"));
  EXPECT_FALSE(Utf8ToGbkStrict("a\xEF\xBF\xBEz"));  // U+FFFE
  EXPECT_FALSE(Utf8ToGbkStrict("a\xFFz"));
  EXPECT_EQ(Utf8ToGbkStrict("a?z"), std::optional<std::string>("a?z"));
}

// File names as hosts send them: exact only when GBK holds every character,
// judged by the way back. The converter drops the tag characters
// (U+E0000-U+E007F) without an error, which would make "a<tag>b.pdf" name "ab.pdf".
TEST(CodePage, StrictConversionIsExactOnlyWhenTheTextComesBack) {
  struct Case {
    const char* what;
    const char* utf8;
    std::optional<std::string> gbk;  // none: refused
  };
  const Case cases[] = {
      {"plain name", "a.pdf", "a.pdf"},
      {"Chinese name", "发票.pdf", "\xB7\xA2\xC6\xB1.pdf"},
      {"euro sign", "\xE2\x82\xAC.pdf", "\x80.pdf"},
      {"middle dot", "a\xC2\xB7" "b", "a\xA1\xA4" "b"},
      {"question mark of the name's own", "x?.pdf", "x?.pdf"},
      {"tag letter A", "a\xF3\xA0\x81\x81" "b.pdf", std::nullopt},
      {"language tag", "x\xF3\xA0\x80\x81.pdf", std::nullopt},
      {"cancel tag", "x\xF3\xA0\x81\xBF.pdf", std::nullopt},
      {"only tag characters", "\xF3\xA0\x81\x81\xF3\xA0\x81\x82", std::nullopt},
      {"emoji", "x\xF0\x9F\x98\x80.pdf", std::nullopt},
      {"flag with a tag sequence", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF", std::nullopt},
      {"variation selector", "x\xEF\xB8\x8F", std::nullopt},
      {"private use", "x\xEE\x80\x80", std::nullopt},
      {"invalid UTF-8", "x\xC0\xAF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToGbkStrict(c.utf8), c.gbk);
  }
}

TEST(CodePage, InvalidGbkIsReplacedOrRefused) {
  EXPECT_EQ(GbkToUtf8("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_FALSE(GbkToUtf8Strict("a\xD6"));  // lead byte without trail byte
  EXPECT_FALSE(GbkToUtf8Strict("\xFF\xFF"));
}

TEST(CodePage, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("plain 中文 \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  }
}

TEST(CodePage, NamedCharsets) {
  EXPECT_EQ(ConvertToUtf8("\xD6\xD0", "GB2312"), std::optional<std::string>("中"));
  EXPECT_EQ(ConvertToUtf8("\xE9", "ISO-8859-1"), std::optional<std::string>("é"));
  EXPECT_FALSE(ConvertToUtf8("x", "NO-SUCH-CHARSET"));
  EXPECT_FALSE(ConvertToUtf8("x", "UTF-8//TRANSLIT"));  // only plain names
  EXPECT_FALSE(ConvertToUtf8("x", "../../etc/x"));
  EXPECT_EQ(ConvertFromUtf8("中\xE2\x98\x83", "GBK", Unmappable::kCharRef),
            std::optional<std::string>("\xD6\xD0&#9731;"));
}

}  // namespace
}  // namespace pagrin
