#include "printer/cups/text_pages.h"

#include <string>

#include <gtest/gtest.h>

namespace zt::test {
namespace {

// A form feed before the 67th line of a page without one, none where the document's own
// comes at or before it, and none after the last line.
TEST(TextPages, AFormFeedEvery66LinesWithoutOne) {
    struct Case {
        const char* name;
        std::string document;
        std::string sent;
    };
    const auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "x\r\n";
        return text;
    };
    const Case cases[] = {
        {"66 lines", lines(66), lines(66)},
        {"67 lines", lines(67), lines(66) + "\f" + lines(1)},
        {"132 lines", lines(132), lines(66) + "\f" + lines(66)},
        {"its own form feed after line 66", lines(66) + "\f" + lines(1),
         lines(66) + "\f" + lines(1)},
        {"its own form feed after line 3", lines(3) + "\f" + lines(67),
         lines(3) + "\f" + lines(66) + "\f" + lines(1)},
        {"a blank 67th line", lines(66) + "\r\n", lines(66) + "\f\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextPages pages;
        std::string sent;
        for (const char ch : c.document) {
            const auto b = static_cast<uint8_t>(ch);
            const bool form_feed = pages.form_feed_before(b);
            if (form_feed) sent += '\f';
            sent += ch;
            pages.took(b, form_feed);
        }
        EXPECT_EQ(sent, c.sent);
    }
}

}  // namespace
}  // namespace zt::test
