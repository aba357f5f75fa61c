#include "printer/cups/code_page_glyphs.h"

#include <gtest/gtest.h>

namespace zt::test {
namespace {

// Each glyph a code page has goes as it is (the filter converts it); the others as the
// screen's ASCII stand-ins, which every code page has.
TEST(CodePageGlyphs, WhatACodePageLacksGoesAsItsLookAlike) {
    struct Case {
        const char* code_page;
        uint8_t byte;
        std::string sent;
    };
    const Case cases[] = {
        {"ASCII", 0xC4, "-"},
        {"ASCII", 0x82, "e"},
        {"ASCII", 'A', "A"},
        {"ISO-8859-1", 0x82, "\xC3\xA9"},
        {"ISO-8859-1", 0xC9, "+"},
        {"CP850", 0xC9, "\xE2\x95\x94"},
        {"CP437", 0xB0, "\xE2\x96\x91"},
        {"CP437", 0xE0, "\xCE\xB1"},
        {"a code page iconv does not know", 0x82, "e"},
        {"a code page iconv does not know", 'z', "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " " + std::to_string(c.byte));
        EXPECT_EQ(glyphs_for_code_page(c.code_page).bytes(c.byte), c.sent);
    }
}

TEST(CodePageGlyphs, ThePpdsDefaultChoice) {
    const std::string ppd =
        "*PPD-Adobe: \"4.3\"\r\n*OpenUI *PrinterEncoding/Encoding: PickOne\r\n"
        "*DefaultPrinterEncoding: ASCII\r\n*PrinterEncoding CP437/Code Page 437: \"\"\r\n"
        "*DefaultPrinterEncodingX: other\n";
    EXPECT_EQ(ppd_default_choice(ppd, "PrinterEncoding"), "ASCII");
    EXPECT_EQ(ppd_default_choice("*DefaultPageSize:\tA4\n", "PageSize"), "A4");
    EXPECT_EQ(ppd_default_choice(ppd, "PageSize"), "");
    EXPECT_EQ(ppd_default_choice("", "PrinterEncoding"), "");
}

}  // namespace
}  // namespace zt::test
