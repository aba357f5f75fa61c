#include "keyboard/key_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace zt {
namespace {

// Key bytes read in order, and what each is: a 3 is Ctrl-C only where a key begins, never
// as the scan code that follows an extended key's zero, whatever came before.
TEST(KeyByteTracker, TellsCtrlCFromAScanCode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<KeyByte> kinds;
    };
    constexpr KeyByte key = KeyByte::key, prefix = KeyByte::extended_prefix,
                      scan = KeyByte::scan_code, ctrl_c = KeyByte::ctrl_c;
    const Case cases[] = {
        {"Ctrl-C", {key_ctrl_c}, {ctrl_c}},
        {"Ctrl-C after plain keys", {'a', key_escape, key_ctrl_c}, {key, key, ctrl_c}},
        {"Ctrl-2 (Ctrl-Space): 0 and scan code 3", {0, scan_ctrl_2}, {prefix, scan}},
        {"Ctrl-C after an extended key", {0, scan_up, key_ctrl_c}, {prefix, scan, ctrl_c}},
        {"Ctrl-C after Ctrl-2", {0, scan_ctrl_2, key_ctrl_c}, {prefix, scan, ctrl_c}},
        {"scan code 0, then Ctrl-C", {0, 0, key_ctrl_c}, {prefix, scan, ctrl_c}},
        {"two extended keys, the second Ctrl-2", {0, 0, 0, scan_ctrl_2}, {prefix, scan, prefix, scan}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyByteTracker tracker;
        std::vector<KeyByte> told;
        std::vector<KeyByte> taken;
        for (const uint8_t byte : c.bytes) {
            told.push_back(tracker.kind_of(byte));
            taken.push_back(tracker.take(byte));
        }
        EXPECT_EQ(told, c.kinds) << "asked before the byte was read";
        EXPECT_EQ(taken, c.kinds);
    }
}

}  // namespace
}  // namespace zt
