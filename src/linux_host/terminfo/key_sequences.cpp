/*
 * Two constant tables pair terminfo key names with scan codes. TerminfoEntry::read_loaded walks
 * the main one, then the corners, and keeps a sequence for each name the loaded entry has a string
 * for.
 */
#include "terminfo/key_sequences.h"

#include "pc_services/keys.h"

namespace zt {

std::span<const KeyCapability> key_capabilities() {
    // Static, so that the span returned still points at live storage.
    static constexpr KeyCapability capabilities[] = {
        {"khome", scan_home},    {"kcuu1", scan_up},       {"kpp", scan_page_up},  {"kcub1", scan_left},
        {"kb2", scan_keypad_5},  {"kcuf1", scan_right},    {"kend", scan_end},     {"kcud1", scan_down},
        {"knp", scan_page_down}, {"kich1", scan_insert},   {"kdch1", scan_delete}, {"kf1", scan_f1},
        {"kf2", scan_f1 + 1},    {"kf3", scan_f1 + 2},     {"kf4", scan_f1 + 3},   {"kf5", scan_f1 + 4},
        {"kf6", scan_f1 + 5},    {"kf7", scan_f1 + 6},     {"kf8", scan_f1 + 7},   {"kf9", scan_f1 + 8},
        {"kf10", scan_f1 + 9},   {"kf11", scan_f11},       {"kf12", scan_f12},
    };
    return capabilities;
}

std::span<const KeyCapability> keypad_corner_capabilities() {
    // These repeat scan codes of the main table, so one key may end up with two sequences.
    static constexpr KeyCapability capabilities[] = {
        {"ka1", scan_home}, {"ka3", scan_page_up}, {"kc1", scan_end}, {"kc3", scan_page_down},
    };
    return capabilities;
}

}  // namespace zt
