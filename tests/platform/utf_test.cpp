#include "platform/utf.h"

#include <gtest/gtest.h>

namespace nalvoro {
namespace {

TEST(Utf8Validation, AcceptsWellFormedAndRefusesMalformedSequences) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"T\xC3\xBCrk\xC3\xA7\x65 \xC4\xB1\xC5\x9F", true},  // Türkçe ış
        {"\xE2\x80\x94", true},                              // em dash
        {"\xF0\x9F\x8E\xA4", true},                          // U+1F3A4, four bytes
        {"\xFF", false},                                     // never a UTF-8 byte
        {"\xC3", false},                                     // truncated at the end
        {"\xE2\x80", false},                                 // truncated three-byte sequence
        {"\xC0\xAF", false},                                 // overlong '/'
        {"\xED\xA0\x80", false},                             // a surrogate encoded in UTF-8
        {"\xF4\x90\x80\x80", false},                         // beyond U+10FFFF
        {"ok\x80", false},                                   // lone continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(utf8_to_utf16(c.text).has_value(), c.valid);
    }
}

TEST(Utf16Conversion, RoundTripsIncludingSurrogatePairs) {
    const std::string text = "Nalvoro Mikrofon \xE2\x80\x94 \xF0\x9F\x8E\xA4";
    const auto wide = utf8_to_utf16(text);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 21u);  // 18 BMP units + the pair
    EXPECT_EQ(utf16_to_utf8_strict(*wide), text);
    EXPECT_EQ(utf16_to_utf8_lossy(*wide), text);
}

TEST(Utf16Conversion, UnpairedSurrogatesFailStrictAndBecomeReplacementLossy) {
    const std::u16string lone_high =
        u"a\xD800"
        u"b";
    const std::u16string lone_low = u"\xDC00";
    const std::u16string reversed = u"\xDC00\xD800";
    EXPECT_FALSE(utf16_to_utf8_strict(lone_high));
    EXPECT_FALSE(utf16_to_utf8_strict(lone_low));
    EXPECT_EQ(utf16_to_utf8_lossy(lone_high),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf16_to_utf8_lossy(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace nalvoro
