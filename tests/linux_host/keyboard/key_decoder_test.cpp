/*
 * Feeds a key decoder the bytes a terminal sends and compares what comes out with the key bytes a
 * PC program would read. Bytes go in through feed with a time and come out through next with a
 * time, and both times are plain numbers chosen by the test, so no test sleeps. Tables of named
 * inputs go through run_cases with a new decoder per row, while tests of timing or of kept state
 * hold on to one decoder and step it by hand. Where terminfo entries take part, their sequences
 * stand before the common ones, and those tests are skipped if the entry is not found.
 */
#include "keyboard/key_decoder.h"

#include "terminfo/terminfo_entry.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace zt {
namespace {

using Bytes = std::vector<uint8_t>;

// Milliseconds, like the times given to feed and next. Expected deadlines are worked out from it,
// so a test holds for another delay as long as it has no fixed times beside it.
constexpr int delay_ms = 50;

// Takes bytes until none is ready at that time; what still waits for its delay stays in the
// decoder for a later call. The loop tests the optional and not the byte, since 0 is an ordinary
// result here: it begins an extended key.
Bytes drain(KeyDecoder& d, int64_t now_ms) {
    Bytes out;
    while (std::optional<uint8_t> b = d.next(now_ms)) out.push_back(*b);
    return out;
}

// Feeds the bytes all at one time, then takes what is ready once the delay has passed.
Bytes decode(KeyDecoder& d, const std::string& in, int64_t now_ms = 1000) {
    for (char c : in) d.feed(static_cast<uint8_t>(c), now_ms);
    // The deadline itself counts as passed: bytes fed at 1000 are taken at 1050, when a lone Esc
    // or an unfinished sequence is settled. Nothing is left waiting then, so a test may call this
    // again with the same default time.
    return drain(d, now_ms + delay_ms);
}

// A plain function, so that its address can be given to run_cases as the maker of decoders. It
// names no typed encoding, and the UTF-8 tests below rely on what the decoder does by default.
KeyDecoder common_decoder() { return KeyDecoder(KeyDecoder::common_sequences(), delay_ms); }

// An extended key as a program reads it: a zero, then the scan code. Sums such as scan_f1 + 4 for
// F5 work because F1 to F10 have consecutive codes; F11 and F12 have constants of their own.
Bytes ext(uint8_t scan) { return {0, scan}; }

struct Case {
    const char* name;
    // A literal ends at its first zero byte when it becomes a string, so an input holding a NUL
    // has to be built with its length.
    std::string in;
    // Everything that comes out, in order. An empty list means that the input gives no key at all.
    Bytes out;
};

// Each row gets a new decoder from make, so an unfinished sequence or character in one row can't
// change the next. A mismatch is reported under the row's name and the other rows still run.
void run_cases(const Case* begin, const Case* end, KeyDecoder (*make)()) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        KeyDecoder d = make();
        EXPECT_EQ(decode(d, c->in), c->out);
    }
}

TEST(KeyDecoder, CommonSequences) {
    // The numbers before ~ have gaps (F5 is 15 but F6 is 17, F10 is 21 but F11 is 23), so a scan
    // code can't be had by counting on from F1's number. The console's F1 has a second [ that must
    // not be taken for the end of the sequence. The last row has no pause between its keys: the
    // first must end at its own final byte.
    const Case cases[] = {
        {"up csi", "\x1b[A", ext(scan_up)},             {"up ss3", "\x1bOA", ext(scan_up)},
        {"down csi", "\x1b[B", ext(scan_down)},         {"down ss3", "\x1bOB", ext(scan_down)},
        {"right csi", "\x1b[C", ext(scan_right)},       {"right ss3", "\x1bOC", ext(scan_right)},
        {"left csi", "\x1b[D", ext(scan_left)},         {"left ss3", "\x1bOD", ext(scan_left)},
        {"home [H", "\x1b[H", ext(scan_home)},          {"home OH", "\x1bOH", ext(scan_home)},
        {"home [1~", "\x1b[1~", ext(scan_home)},        {"home [7~", "\x1b[7~", ext(scan_home)},
        {"end [F", "\x1b[F", ext(scan_end)},            {"end OF", "\x1bOF", ext(scan_end)},
        {"end [4~", "\x1b[4~", ext(scan_end)},          {"end [8~", "\x1b[8~", ext(scan_end)},
        {"page up", "\x1b[5~", ext(scan_page_up)},      {"page down", "\x1b[6~", ext(scan_page_down)},
        {"insert", "\x1b[2~", ext(scan_insert)},        {"delete", "\x1b[3~", ext(scan_delete)},
        {"keypad 5 [E", "\x1b[E", ext(scan_keypad_5)},  {"keypad 5 OE", "\x1bOE", ext(scan_keypad_5)},
        {"keypad 5 [G", "\x1b[G", ext(scan_keypad_5)},
        {"F1 OP", "\x1bOP", ext(scan_f1)},              {"F2 OQ", "\x1bOQ", ext(scan_f1 + 1)},
        {"F3 OR", "\x1bOR", ext(scan_f1 + 2)},          {"F4 OS", "\x1bOS", ext(scan_f1 + 3)},
        {"F1 [11~", "\x1b[11~", ext(scan_f1)},          {"F4 [14~", "\x1b[14~", ext(scan_f1 + 3)},
        {"F5", "\x1b[15~", ext(scan_f1 + 4)},           {"F6", "\x1b[17~", ext(scan_f1 + 5)},
        {"F7", "\x1b[18~", ext(scan_f1 + 6)},           {"F8", "\x1b[19~", ext(scan_f1 + 7)},
        {"F9", "\x1b[20~", ext(scan_f1 + 8)},           {"F10", "\x1b[21~", ext(scan_f1 + 9)},
        {"F11", "\x1b[23~", ext(scan_f11)},             {"F12", "\x1b[24~", ext(scan_f12)},
        {"console F1", "\x1b[[A", ext(scan_f1)},        {"console F5", "\x1b[[E", ext(scan_f1 + 4)},
        {"two keys at once", "\x1b[A\x1b[6~", {0, scan_up, 0, scan_page_down}},
    };
    run_cases(std::begin(cases), std::end(cases), common_decoder);
}

// Ctrl and Alt with a key give the PC's own code for it, Shift with a navigation key the key
// itself; the modifiers as xterm sends them (2 Shift, 3 Alt, 5 Ctrl and their sums), or as an
// Esc before the key's sequence.
TEST(KeyDecoder, ModifiedKeysGiveThePcsCodes) {
    // The modifier is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. So 7 is 1 + 2 + 4, Alt
    // and Ctrl, and gives the Alt code; 6 is 1 + 1 + 4, Shift and Ctrl, and gives the Ctrl code; 9
    // is Meta alone and counts as Alt. A letter put after a sequence, as in the row for Alt with
    // keypad 5, shows that the sequence was dropped whole and that the byte behind it is still a
    // key.
    const Case cases[] = {
        {"ctrl-left", "\x1b[1;5D", ext(scan_ctrl_left)},
        {"ctrl-right", "\x1b[1;5C", ext(scan_ctrl_right)},
        {"ctrl-end", "\x1b[1;5F", ext(scan_ctrl_end)},
        {"ctrl-page down", "\x1b[6;5~", ext(scan_ctrl_page_down)},
        {"ctrl-home", "\x1b[1;5H", ext(scan_ctrl_home)},
        {"ctrl-page up", "\x1b[5;5~", ext(scan_ctrl_page_up)},
        {"ctrl-up", "\x1b[1;5A", ext(scan_ctrl_up)},
        {"ctrl-down", "\x1b[1;5B", ext(scan_ctrl_down)},
        {"ctrl-delete", "\x1b[3;5~", ext(scan_ctrl_delete)},
        {"ctrl-insert", "\x1b[2;5~", ext(scan_ctrl_insert)},
        {"ctrl-keypad 5", "\x1b[1;5E", ext(scan_ctrl_keypad_5)},
        {"alt-up", "\x1b[1;3A", ext(scan_alt_up)},
        {"alt-down", "\x1b[1;3B", ext(scan_alt_down)},
        {"alt-left", "\x1b[1;3D", ext(scan_alt_left)},
        {"alt-right", "\x1b[1;3C", ext(scan_alt_right)},
        {"alt-home", "\x1b[1;3H", ext(scan_alt_home)},
        {"alt-end", "\x1b[1;3F", ext(scan_alt_end)},
        {"alt-page up", "\x1b[5;3~", ext(scan_alt_page_up)},
        {"alt-page down", "\x1b[6;3~", ext(scan_alt_page_down)},
        {"alt-delete", "\x1b[3;3~", ext(scan_alt_delete)},
        {"alt-keypad 5 has no code", "\x1b[1;3Ex", {'x'}},
        {"ctrl-alt-left: alt first", "\x1b[1;7D", ext(scan_alt_left)},
        {"ctrl-shift-home: ctrl", "\x1b[1;6H", ext(scan_ctrl_home)},
        {"meta as alt", "\x1b[1;9A", ext(scan_alt_up)},
        {"shift-up is up", "\x1b[1;2A", ext(scan_up)},
        {"shift-end is end", "\x1b[1;2F", ext(scan_end)},
        {"shift-page down is page down", "\x1b[6;2~", ext(scan_page_down)},
        {"shift-delete is delete", "\x1b[3;2~", ext(scan_delete)},
        {"ss3 with modifier", "\x1bO5D", ext(scan_ctrl_left)},
        {"ss3 with shift", "\x1bO2B", ext(scan_down)},
        {"a key event's kind after the modifier", "\x1b[1;5:1D", ext(scan_ctrl_left)},
        {"shift-F1", "\x1b[1;2P", ext(scan_shift_f1)},
        {"ctrl-F5", "\x1b[15;5~", ext(scan_ctrl_f1 + 4)},
        {"alt-F10", "\x1b[21;3~", ext(scan_alt_f1 + 9)},
        {"shift-F11", "\x1b[23;2~", ext(scan_shift_f11)},
        {"ctrl-F12", "\x1b[24;5~", ext(scan_ctrl_f12)},
        {"alt-F12", "\x1b[24;3~", ext(scan_alt_f12)},
        {"esc before up: alt-up", "\x1b\x1b[A", ext(scan_alt_up)},
        {"esc before page down in ss3 form", "\x1b\x1bOB", ext(scan_alt_down)},
        {"esc before ctrl-left: alt first", "\x1b\x1b[1;5D", ext(scan_alt_left)},
        {"esc before an unknown sequence", "\x1b\x1b[99~z", {'z'}},
        // rxvt's own forms: Shift with a lower-case final or $, Ctrl with Esc O and a
        // lower-case final or ^, both with @.
        {"rxvt shift-up", "\x1b[a", ext(scan_up)},
        {"rxvt shift-down", "\x1b[b", ext(scan_down)},
        {"rxvt shift-right", "\x1b[c", ext(scan_right)},
        {"rxvt shift-left", "\x1b[d", ext(scan_left)},
        {"rxvt shift-home", "\x1b[7$", ext(scan_home)},
        {"rxvt shift-end", "\x1b[8$", ext(scan_end)},
        {"rxvt shift-page up", "\x1b[5$", ext(scan_page_up)},
        {"rxvt shift-page down", "\x1b[6$", ext(scan_page_down)},
        {"rxvt shift-insert", "\x1b[2$", ext(scan_insert)},
        {"rxvt shift-delete", "\x1b[3$", ext(scan_delete)},
        {"rxvt shift-F11", "\x1b[23$", ext(scan_shift_f11)},
        {"rxvt ctrl-up", "\x1bOa", ext(scan_ctrl_up)},
        {"rxvt ctrl-down", "\x1bOb", ext(scan_ctrl_down)},
        {"rxvt ctrl-right", "\x1bOc", ext(scan_ctrl_right)},
        {"rxvt ctrl-left", "\x1bOd", ext(scan_ctrl_left)},
        {"rxvt ctrl-home", "\x1b[7^", ext(scan_ctrl_home)},
        {"rxvt ctrl-end", "\x1b[8^", ext(scan_ctrl_end)},
        {"rxvt ctrl-page up", "\x1b[5^", ext(scan_ctrl_page_up)},
        {"rxvt ctrl-page down", "\x1b[6^", ext(scan_ctrl_page_down)},
        {"rxvt ctrl-insert", "\x1b[2^", ext(scan_ctrl_insert)},
        {"rxvt ctrl-delete", "\x1b[3^", ext(scan_ctrl_delete)},
        {"rxvt ctrl-F1", "\x1b[11^", ext(scan_ctrl_f1)},
        {"rxvt ctrl-shift-home: ctrl", "\x1b[7@", ext(scan_ctrl_home)},
        {"rxvt alt-shift-up", "\x1b\x1b[a", ext(scan_alt_up)},
        {"rxvt shift form ends its sequence", "\x1b[7$j", {0, scan_home, 'j'}},
        {"rxvt form of an unknown key", "\x1b[99$k", {'k'}},
        {"rxvt ctrl with no such key", "\x1bOe!", {'!'}},
    };
    run_cases(std::begin(cases), std::end(cases), common_decoder);
}

TEST(KeyDecoder, UnknownSequences) {
    // An unknown sequence is dropped up to its final byte, so none of its digits are typed into
    // the program. A control byte or an Esc in the middle ends it early and keeps its own meaning.
    // In the last row 43 bytes go in and 11 come out: the decoder gives up after 32 bytes, Esc [
    // and thirty digits, and the ten digits and the z left over are typed keys.
    const Case cases[] = {
        {"unknown csi swallowed", "\x1b[99~x", {'x'}},
        {"unknown csi with private mark", "\x1b[?1;2c!", {'!'}},
        {"unknown modified key swallowed", "\x1b[9;5~y", {'y'}},
        {"bracketed paste marks swallowed", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
        {"unknown ss3 swallowed", "\x1bOZ.", {'.'}},
        {"csi broken by a control byte", "\x1b[1\r", {13}},
        {"csi broken by esc", "\x1b[12\x1b[B", ext(scan_down)},
        {"garbage too long for a sequence", "\x1b[" + std::string(40, '1') + "z", Bytes{'1', '1', '1', '1', '1', '1', '1', '1', '1', '1', 'z'}},
    };
    run_cases(std::begin(cases), std::end(cases), common_decoder);
}

// The terminal's answer to a status request is no key, among keys or alone, however many.
TEST(KeyDecoder, StatusReportsAreCountedAndAreNoKeys) {
    // Like Case, with the number of reports the decoder should have counted beside the keys.
    struct Reports {
        const char* name;
        std::string in;
        Bytes out;
        int reports;
    };
    // Only Esc [ 0 n counts. The other two answers give neither a key nor a count, though no
    // cursor report was announced to the decoder here.
    const Reports cases[] = {
        {"alone", "\x1b[0n", {}, 1},
        {"among keys", "a\x1b[0n\x1b[Bb\x1b[0n", {'a', 0, scan_down, 'b'}, 2},
        {"another device status is no report", "\x1b[3n", {}, 0},
        {"a cursor report is no status report", "\x1b[5;1R", {}, 0},
    };
    for (const Reports& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d = common_decoder();
        EXPECT_EQ(decode(d, c.in), c.out);
        // Taking the count also sets it back to zero, as the second call shows, so a caller that
        // waits for an answer does not see an old one again.
        EXPECT_EQ(d.take_status_reports(), c.reports);
        EXPECT_EQ(d.take_status_reports(), 0) << "taken once";
    }
}

// The keypad in application mode, as every terminal sends it: the keys of a PC keypad
// with Num Lock on.
const Case keypad_cases[] = {
    {"digit 0", "\x1bOp", {'0'}}, {"digit 1", "\x1bOq", {'1'}}, {"digit 2", "\x1bOr", {'2'}},
    {"digit 3", "\x1bOs", {'3'}}, {"digit 4", "\x1bOt", {'4'}}, {"digit 5", "\x1bOu", {'5'}},
    {"digit 6", "\x1bOv", {'6'}}, {"digit 7", "\x1bOw", {'7'}}, {"digit 8", "\x1bOx", {'8'}},
    {"digit 9", "\x1bOy", {'9'}}, {"point", "\x1bOn", {'.'}},   {"enter", "\x1bOM", {13}},
    {"plus", "\x1bOk", {'+'}},    {"minus", "\x1bOm", {'-'}},   {"times", "\x1bOj", {'*'}},
    {"divide", "\x1bOo", {'/'}},  {"three at once", "\x1bOq\x1bOs\x1bOu", {'1', '3', '5'}},
};

TEST(KeyDecoder, KeypadInApplicationMode) {
    run_cases(std::begin(keypad_cases), std::end(keypad_cases), common_decoder);
    // The main keyboard's own minus and plus, which arrive as plain bytes, give the same result as
    // the keypad's sequences for them.
    const Case plain[] = {{"plain minus", "-", {'-'}}, {"plain plus", "+", {'+'}}};
    run_cases(std::begin(plain), std::end(plain), common_decoder);
}

// The decoder a terminal's keyboard has: its entry's sequences first, then the common ones.
class KeypadOnTerminal : public testing::TestWithParam<const char*> {
protected:
    // The name is compared as well as the load, because an entry under another name would test a
    // different terminal. A skip here keeps the test body from running, so the body and decoder()
    // can use entry_ without asking whether it is set.
    void SetUp() override {
        entry_ = TerminfoEntry::load(GetParam(), -1);
        if (!entry_ || entry_->name() != GetParam()) GTEST_SKIP() << "no terminfo entry " << GetParam();
    }
    // The order matters: where two sequences have the same bytes the earlier one wins, so the
    // terminal's own meaning goes before the common one.
    KeyDecoder decoder() const {
        std::vector<KeySequence> seqs = entry_->key_sequences();
        for (KeySequence& s : KeyDecoder::common_sequences()) seqs.push_back(std::move(s));
        return KeyDecoder(seqs, delay_ms);
    }
    std::optional<TerminfoEntry> entry_;
};

TEST_P(KeypadOnTerminal, GivesWhatAPcKeypadWithNumLockGives) {
    for (const Case& c : keypad_cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d = decoder();
        EXPECT_EQ(decode(d, c.in), c.out);
    }
    // Every other key the entry names is still that key (the first one to name its bytes).
    std::set<std::string> seen;
    // What the entry says is tested against a decoder built from that same entry, one key at a
    // time and with a new decoder for each.
    for (const KeySequence& key : entry_->key_sequences()) {
        // Single bytes such as Backspace are not matched as sequences, so they are passed over.
        // The insert comes last in the condition: it records just the escape sequences, and fails
        // for bytes seen before, whose later meaning loses to the first.
        if (key.bytes.size() < 2 || key.bytes[0] != '\x1b' || !seen.insert(key.bytes).second) continue;
        // Esc O with a final from j on belongs to the keypad, whose characters win over the entry
        // and were checked in the loop above. The finals a to d, rxvt's Ctrl with an arrow, lie
        // below j and are still tested.
        if (key.bytes.size() == 3 && key.bytes[1] == 'O' && key.bytes[2] >= 'j') continue;
        // Without its Esc, so that a failure message printed on a terminal does not act as a key
        // sequence or control sequence there.
        SCOPED_TRACE(key.bytes.substr(1));
        KeyDecoder d = decoder();
        EXPECT_EQ(decode(d, key.bytes), ext(key.scan_code));
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, KeypadOnTerminal,
                         testing::Values("xterm-256color", "putty", "screen-256color", "tmux-256color",
                                         "rxvt-unicode-256color", "linux", "vt100"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Googletest takes only letters, digits and underscores in a
                             // parameter's name, so xterm-256color becomes xterm_256color. The
                             // names must also stay different from each other after the change,
                             // which matters when a terminal is added to the list.
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

// urxvt's Shift and Ctrl forms are the ones its entry names for the shifted keys.
TEST(KeyDecoder, RxvtEntrysShiftedKeys) {
    std::optional<TerminfoEntry> entry = TerminfoEntry::load("rxvt-unicode-256color", -1);
    if (!entry || entry->name() != "rxvt-unicode-256color") GTEST_SKIP() << "no rxvt-unicode entry";
    std::vector<KeySequence> seqs = entry->key_sequences();
    for (KeySequence& s : KeyDecoder::common_sequences()) seqs.push_back(std::move(s));
    // The bytes are written out here and not read from the entry, so the rows check what the
    // decoder makes of them with the entry's sequences in front. Shift with a navigation key must
    // give the plain key, as it does with the common sequences alone.
    const Case cases[] = {
        {"kLFT", "\x1b[d", ext(scan_left)},       {"kRIT", "\x1b[c", ext(scan_right)},
        {"kHOM", "\x1b[7$", ext(scan_home)},      {"kEND", "\x1b[8$", ext(scan_end)},
        {"kPRV", "\x1b[5$", ext(scan_page_up)},   {"kNXT", "\x1b[6$", ext(scan_page_down)},
        {"kIC", "\x1b[2$", ext(scan_insert)},     {"kDC", "\x1b[3$", ext(scan_delete)},
        {"ctrl-home", "\x1b[7^", ext(scan_ctrl_home)}, {"ctrl-left", "\x1bOd", ext(scan_ctrl_left)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d(seqs, delay_ms);
        EXPECT_EQ(decode(d, c.in), c.out);
    }
}

TEST(KeyDecoder, OrdinaryBytes) {
    // Both DEL and Ctrl-H count as Backspace, since terminals differ in which one the key sends. A
    // NUL becomes 0 and a scan code: passed on as a bare 0, it would make a reader take the next
    // key for its scan code.
    const Case cases[] = {
        {"letters", "aZ1", {'a', 'Z', '1'}},
        {"enter is CR", "\r", {key_enter}},
        {"line feed stays", "\n", {10}},
        {"DEL is backspace", "\x7f", {key_backspace}},
        {"ctrl-H is backspace", "\b", {key_backspace}},
        {"ctrl-C passed on", "\x03", {key_ctrl_c}},
        {"NUL is the ctrl-2 key", std::string(1, '\0'), ext(scan_ctrl_2)},
        {"tab", "\t", {9}},
    };
    run_cases(std::begin(cases), std::end(cases), common_decoder);
}

// A late answer to a cursor position request, while one is due, is no key: not Ctrl-F3,
// which Esc [ 1 ; 5 R is otherwise. Once it came, the same bytes are the key again.
TEST(KeyDecoder, LateCursorReportIsNoKey) {
    KeyDecoder d = common_decoder();
    // Esc [ 1 ; 5 R can mean row 1, column 5 or Ctrl (5) with F3, and nothing in the bytes tells
    // which. Only this announcement decides, and the first report that comes uses it up.
    d.expect_cursor_report(true);
    EXPECT_EQ(decode(d, "a\x1b[1;5Rb"), (Bytes{'a', 'b'}));
    EXPECT_FALSE(d.cursor_report_due());
    // The same decoder as before, on purpose: a new one would not show that the announcement is
    // spent.
    EXPECT_EQ(decode(d, "\x1b[1;5R"), ext(scan_ctrl_f1 + 2));
    // Other keys while it is due stay keys, and it stays due.
    d.expect_cursor_report(true);
    // Ctrl-Left also has two numbers, 1 and 5, but ends in D, so the final byte is what keeps it
    // from being taken for the report.
    EXPECT_EQ(decode(d, "\x1b[1;5D\x1b[A"), (Bytes{0, scan_ctrl_left, 0, scan_up}));
    EXPECT_TRUE(d.cursor_report_due());
}

// An Esc fed at 100 may still begin a sequence until 150. Asked at 149 the decoder gives nothing,
// at 150 it gives the Esc, and after that no deadline is left to wait for.
TEST(KeyDecoder, EscapeWaitsForItsDelay) {
    KeyDecoder d = common_decoder();
    d.feed(0x1b, 100);
    EXPECT_EQ(d.deadline(), std::optional<int64_t>(100 + delay_ms));
    EXPECT_EQ(drain(d, 100), Bytes{});
    EXPECT_EQ(drain(d, 100 + delay_ms - 1), Bytes{});
    EXPECT_EQ(drain(d, 100 + delay_ms), Bytes{key_escape});
    EXPECT_EQ(d.deadline(), std::nullopt);
    EXPECT_EQ(drain(d, 10000), Bytes{});
}

TEST(KeyDecoder, SequenceSplitAcrossFeeds) {
    // Each byte comes a little later than the one before, within the delay of it.
    for (const std::string seq : {"\x1b[A", "\x1b[1;5A", "\x1b[24~", "\x1bOP"}) {
        SCOPED_TRACE(seq.substr(1));
        KeyDecoder d = common_decoder();
        // Each byte is fed exactly at the deadline set by the one before, and still joins the
        // sequence. The deadline moves on with every byte: in Esc [ 1 ; 5 A the last one comes at
        // 250, though the Esc alone would have run out at 50. The drain one millisecond after each
        // feed must not settle the unfinished part.
        int64_t t = 0;
        Bytes out;
        for (char c : seq) {
            d.feed(static_cast<uint8_t>(c), t);
            Bytes got = drain(d, t + 1);
            out.insert(out.end(), got.begin(), got.end());
            // A byte fed at the deadline is in time, while asking for keys at the deadline settles
            // what waits. So the drain has to come before this step and not after it.
            t += delay_ms;  // at the deadline: still in time
        }
        EXPECT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(d.deadline(), std::nullopt);
    }
}

TEST(KeyDecoder, LateBytesAreTypedKeys) {
    struct Late {
        const char* name;
        std::string first, second;
        Bytes out;
    };
    // What waits at the deadline decides the result. A lone Esc is the Esc key, Esc [ and Esc O
    // are Alt with that key, and a sequence with parameters already in it is no key and is
    // dropped. The bytes fed at 51 then start afresh, so 5A gives two typed characters.
    const Late cases[] = {
        {"esc then [A", "\x1b", "[A", {key_escape, '[', 'A'}},
        {"esc [ then A: alt-[", "\x1b[", "A", {0, 26, 'A'}},
        {"cut-off csi swallowed", "\x1b[1;", "5A", {'5', 'A'}},
        {"esc O then P: alt-O", "\x1bO", "P", {0, 24, 'P'}},
        {"esc then x", "\x1b", "x", {key_escape, 'x'}},
        {"esc esc then [A", "\x1b\x1b", "[A", {key_escape, key_escape, '[', 'A'}},
    };
    for (const Late& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d = common_decoder();
        for (char ch : c.first) d.feed(static_cast<uint8_t>(ch), 0);
        // A byte fed after the deadline, without a poll in between, resolves the Esc first.
        EXPECT_EQ(decode(d, c.second, delay_ms + 1), c.out);
    }
}

// Esc and a printable byte within the delay: Alt with that key, the PC's extended key of it
// on the US layout, shifted or not; Esc and any other byte: Esc, then the byte.
TEST(KeyDecoder, EscapeAndAnotherByte) {
    // A shifted character has the code of its unshifted key, so ! gives the same as 1 and } the
    // same as ]. Two Escs before a letter make one Alt key, but two Escs alone are two Esc keys.
    // Some literals are split, as in "\x1b" "a", because a hex escape takes in all hex digits
    // after it and would swallow the a.
    const Case cases[] = {
        {"alt-x", "\x1bx", ext(45)},
        {"alt-shift-x", "\x1bX", ext(45)},
        {"alt-q", "\x1bq", ext(16)},
        {"alt-a", "\x1b" "a", ext(30)},
        {"alt-m", "\x1bm", ext(50)},
        {"alt-p", "\x1bp", ext(25)},
        {"alt-l", "\x1bl", ext(38)},
        {"alt-z", "\x1bz", ext(44)},
        {"alt-v", "\x1bv", ext(47)},
        {"alt-1", "\x1b" "1", ext(scan_alt_1)},
        {"alt-0", "\x1b" "0", ext(scan_alt_1 + 9)},
        {"alt-shift-1", "\x1b!", ext(scan_alt_1)},
        {"alt-minus", "\x1b-", ext(scan_alt_1 + 10)},
        {"alt-plus", "\x1b+", ext(scan_alt_1 + 11)},
        {"alt-[", "\x1b[", ext(26)},
        {"alt-O", "\x1bO", ext(24)},
        {"alt-]", "\x1b}", ext(27)},
        {"alt-;", "\x1b:", ext(39)},
        {"alt-'", "\x1b\"", ext(40)},
        {"alt-`", "\x1b~", ext(41)},
        {"alt-backslash", "\x1b|", ext(43)},
        {"alt-,", "\x1b<", ext(51)},
        {"alt-.", "\x1b.", ext(52)},
        {"alt-/", "\x1b?", ext(53)},
        {"alt-space", "\x1b ", ext(scan_space_bar)},
        {"alt and two letters", "\x1bvx", {0, 47, 'x'}},
        {"esc esc", "\x1b\x1b", {key_escape, key_escape}},
        {"three escs", "\x1b\x1b\x1b", {key_escape, key_escape, key_escape}},
        {"esc esc and a letter", "\x1b\x1bx", ext(45)},
        {"esc enter", "\x1b\r", {key_escape, key_enter}},
        {"esc backspace", "\x1b\x7f", {key_escape, key_backspace}},
        {"esc tab", "\x1b\t", {key_escape, 9}},
        {"esc then a letter in utf-8", "\x1b\xC3\xA4", {key_escape, 0x84}},
    };
    run_cases(std::begin(cases), std::end(cases), common_decoder);
    // The Alt key comes without waiting for the delay.
    KeyDecoder d = common_decoder();
    d.feed(0x1b, 0);
    d.feed('x', 0);
    EXPECT_EQ(drain(d, 0), ext(45));
    // Every printable byte gives an extended key, and the letters their own.
    std::set<uint8_t> letters;
    // Stops before 0x7F, which is Backspace and not printable. For [ and O the key comes only
    // because decode also lets the delay pass, as both could begin a longer sequence.
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        SCOPED_TRACE(ch);
        KeyDecoder each = common_decoder();
        const Bytes got = decode(each, std::string("\x1b") + static_cast<char>(ch));
        // Fatal for this test, because got[1] is read below.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], 0);
        if (ch >= 'a' && ch <= 'z') letters.insert(got[1]);
    }
    // The set drops repeats, so 26 means that no two letters share a scan code.
    EXPECT_EQ(letters.size(), 26u);
}

TEST(KeyDecoder, TypedUtf8) {
    // A character becomes its single byte in the PC's character set, or nothing if it has none
    // there. The left arrow is the glyph of byte 0x1B and is dropped, or typing it would press
    // Esc. Both overlong forms spell a slash and must not give one. A character broken off loses
    // only its own bytes: the g or the Up key that interrupts it is kept.
    const Case cases[] = {
        {"a-umlaut", "\xC3\xA4", {0x84}},
        {"sharp s and e-acute", "\xC3\x9F\xC3\xA9", {0xE1, 0x82}},
        {"box corner", "\xE2\x95\x94", {0xC9}},
        {"no-break space", "\xC2\xA0", {0xFF}},
        {"euro dropped", "\xE2\x82\xAC" "a", {'a'}},
        {"glyph of Esc dropped", "\xE2\x86\x90" "a", {'a'}},
        {"emoji dropped", "\xF0\x9F\x98\x80" "b", {'b'}},
        {"stray continuation dropped", "\x80" "c", {'c'}},
        {"overlong dropped", "\xC0\xAF\xE0\x80\xAF" "d", {'d'}},
        {"surrogate dropped", "\xED\xA0\x80" "e", {'e'}},
        {"past U+10FFFF dropped", "\xF4\x90\x80\x80\xF5" "f", {'f'}},
        {"broken off by ascii", "\xC3" "g", {'g'}},
        {"broken off by a key", "\xE2\x95\x1b[A", ext(scan_up)},
    };
    run_cases(std::begin(cases), std::end(cases), common_decoder);
    // A character split across feeds.
    KeyDecoder d = common_decoder();
    // Half a character has no deadline, unlike an Esc: its first byte alone can't be a key, so
    // there is nothing to settle. The second half completes it six seconds later.
    d.feed(0xC3, 0);
    EXPECT_EQ(drain(d, 5000), Bytes{});
    EXPECT_EQ(d.deadline(), std::nullopt);
    d.feed(0xB6, 6000);
    EXPECT_EQ(drain(d, 6000), Bytes{0x94});
}

TEST(KeyDecoder, TypedSingleByte) {
    TypedEncoding latin1;
    // Now a byte from 0x80 up is a whole character and is looked up in high_bytes, whose index
    // starts at 0x80: 0xE4 is found at 0x64.
    latin1.utf8 = false;
    latin1.high_bytes[0xE4 - 0x80] = 0x84;  // a-umlaut
    latin1.high_bytes[0xDF - 0x80] = 0xE1;  // sharp s
    latin1.high_bytes[0xA0 - 0x80] = 0x1B;  // a table that would give Esc is not followed
    KeyDecoder d(KeyDecoder::common_sequences(), delay_ms, latin1);
    // 0xA4 was given no character above and is dropped, as is 0xA0, whose entry would press Esc.
    EXPECT_EQ(decode(d, "\xE4\xDF\xA4\xA0z"), (Bytes{0x84, 0xE1, 'z'}));
}

TEST(KeyDecoder, TerminfoSequences) {
    std::vector<KeySequence> seqs = {
        {"\x1b[1~", scan_insert},  // a terminal's own meaning wins over the common one
        {"\x1bOw", scan_home},  // the keypad's 7 in application mode, whatever the entry says
        {"\x1b[Z", scan_f12},
        {"\b", scan_left},  // not an escape sequence: Backspace stays Backspace
        {"\n", scan_down},
        {"\x1b", scan_f1},  // Esc alone is never a key's whole sequence
    };
    // Added behind the terminal's own list, because the earlier of two equal sequences wins.
    auto common = KeyDecoder::common_sequences();
    seqs.insert(seqs.end(), common.begin(), common.end());
    KeyDecoder d(seqs, delay_ms);
    // In the common list these bytes are Home.
    EXPECT_EQ(decode(d, "\x1b[1~"), ext(scan_insert));
    EXPECT_EQ(decode(d, "\x1bOw"), Bytes{'7'});
    EXPECT_EQ(decode(d, "\x1b[Z"), ext(scan_f12));
    EXPECT_EQ(decode(d, "\b\n"), (Bytes{8, 10}));
    EXPECT_EQ(decode(d, "\x1b"), Bytes{key_escape});
    // A common sequence the terminal's list does not name keeps working beside it.
    EXPECT_EQ(decode(d, "\x1b[7~"), ext(scan_home));
}

// The sets drop repeats, so in a list of 23 a name or scan code used twice would make its set
// smaller. A newly added key changes both numbers, and a key added to the common sequences needs a
// capability too, or the loop below fails.
TEST(KeyDecoder, KeyCapabilitiesNameEachKeyOnce) {
    std::set<std::string> names;
    std::set<uint8_t> codes;
    for (const KeyCapability& c : key_capabilities()) {
        names.insert(c.name);
        codes.insert(c.scan_code);
    }
    EXPECT_EQ(names.size(), 23u);
    EXPECT_EQ(codes.size(), 23u);
    // Every key of the common sequences has its capability.
    for (const KeySequence& s : KeyDecoder::common_sequences()) EXPECT_TRUE(codes.count(s.scan_code)) << int(s.scan_code);
}

TEST(KeyDecoder, LongerSequenceSharingAPrefix) {
    // A terminal whose one key is the start of another's: the shorter one is given when the
    // delay passes, or when a byte follows that the longer one does not have.
    std::vector<KeySequence> seqs = {{"\x1b[Q", scan_f1}, {"\x1b[Q!", scan_f12}};
    // Esc [ Q is complete and at the same time the start of the longer key, so the decoder has to
    // hold it back. When an a follows instead of the !, F1 is given and the a is kept as a key of
    // its own.
    KeyDecoder d(seqs, delay_ms);
    EXPECT_EQ(decode(d, "\x1b[Q!"), ext(scan_f12));
    EXPECT_EQ(decode(d, "\x1b[Q"), ext(scan_f1));
    EXPECT_EQ(decode(d, "\x1b[Qa"), (Bytes{0, scan_f1, 'a'}));
}

TEST(KeyDecoder, ClockGoingBackOrToItsEnds) {
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    constexpr int64_t bottom = std::numeric_limits<int64_t>::min();
    KeyDecoder d = common_decoder();
    // Adding the delay of 50 to a time 10 below the largest would overflow, so the deadline stops
    // at the largest value, which a clock can still reach.
    d.feed(0x1b, top - 10);
    EXPECT_EQ(d.deadline(), std::optional<int64_t>(top));
    EXPECT_EQ(drain(d, bottom), Bytes{});  // an earlier time resolves nothing
    EXPECT_EQ(drain(d, top), Bytes{key_escape});
    // The two times lie further apart than an int64_t can hold, so the lateness can't be found by
    // subtracting one from the other. The Esc must count as overdue, which makes it a key by
    // itself and the [ a typed character, not Alt with [.
    d.feed(0x1b, bottom);
    d.feed('[', top);  // long past the deadline
    EXPECT_EQ(drain(d, top), (Bytes{key_escape, '['}));
    EXPECT_EQ(d.deadline(), std::nullopt);
}

}  // namespace
}  // namespace zt
