/*
 * Drives the printer code against a simulated PC and checks what reaches the printer, the screen
 * and the keyboard: faults and resends for one byte, the key check before it, the end of a
 * document, the ready check, text files and the timed pause. Statuses are queued on the simulated
 * PC in advance, one for each call, and a call past the end of the queue is answered without a
 * fault. Keys mostly have to arrive during a call, through the hooks run at a print or end call,
 * because keys waiting earlier are dropped by the key check. Table tests mostly build a new rig
 * for each case, so that no status, key or screen line leaks into the next; leftover keys and
 * statuses are checked as well as the output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "console/console.h"
#include "print/printer.h"
#include "support/print_screen.h"
#include "console/messages.h"

namespace zt::test {
namespace {



// A simulated PC with the console started on a cleared screen, and the printer on it.
struct PrintRig {
    // Members are built in the order declared and the later ones are given the earlier ones, so
    // the PC has to stay first and the printer last.
    SimPc pc;
    Console console{pc};
    MessageBuffer messages;
    Printer printer{pc, console, messages};

    PrintRig() {
        console.console_init();
        console.clear_screen();
    }
};

// Inheriting the rig lets a test use pc, console and printer by name. GoogleTest builds a new
// fixture for each test, so these too start on a cleared screen.
struct PrinterFixture : ::testing::Test, PrintRig {};

// Each case sends the one byte 'A' and follows it through its faults. The table fixes the
// priorities: out of paper wins over both other faults and is never resent unasked, so 0x21 goes
// straight to the paper prompt, while a time-out wins over an I/O error, so 0x09 goes through the
// resends first.
TEST_F(PrinterFixture, FaultStatusesAfterSending) {
    struct Case {
        const char* name;
        std::vector<uint8_t> statuses;
        // Keys typed while the printer works, each at the print call of that number: a key
        // typed sooner would be taken and dropped by the key check before the byte.
        std::vector<std::pair<std::size_t, SimKey>> keys;
        // 0 when the byte was accepted in the end, 1 when Esc abandoned it.
        int result;
        // Each attempt counts here, while printed below holds only the bytes accepted: a fault and
        // a good resend give "AA" and "A".
        std::string calls;
        std::string printed;
        Lines screen;
    };
    // 0xD6 has all bits set except 0x01, 0x08 and 0x20, the three that count as faults. After a
    // first time-out, any fault at both resends still ends at the time-out prompt, even when the
    // resends themselves answer 0x20 (out of paper).
    const Case cases[] = {
        {"no fault bit among the others", {0xD6}, {}, 0, "A", "A", {}},
        {"out of paper, then a key", {0x20}, {{1, key('x')}}, 0, "AA", "A",
         {"", "", paper_prompt, printing_again}},
        {"I/O error and out of paper", {0x28}, {{1, key('x')}}, 0, "AA", "A",
         {"", "", paper_prompt, printing_again}},
        {"time-out and out of paper: no resend", {0x21}, {{1, key('x')}}, 0, "AA", "A",
         {"", "", paper_prompt, printing_again}},
        {"I/O error, then an extended key", {0x08}, {{1, extended(scan_f1)}}, 0, "AA", "A",
         {"", "", io_error_prompt, printing_again}},
        {"time-out cleared at the first resend", {0x01}, {}, 0, "AA", "A", {}},
        {"time-out cleared at the second resend", {0x01, 0x01}, {}, 0, "AAA", "A", {}},
        {"time-out through both resends", {0x01, 0x01, 0x01}, {{3, key('x')}}, 0, "AAAA", "A",
         {"", "", timed_out_prompt, printing_again}},
        {"time-out and I/O error", {0x09, 0x08, 0x08}, {{3, key('x')}}, 0, "AAAA", "A",
         {"", "", timed_out_prompt, printing_again}},
        {"time-out, then out of paper at both resends", {0x01, 0x20, 0x20}, {{3, key('x')}}, 0,
         "AAAA", "A", {"", "", timed_out_prompt, printing_again}},
        {"one fault after another", {0x08, 0x20}, {{1, key('1')}, {2, key('2')}}, 0, "AAA", "A",
         {"", "", io_error_prompt, printing_again, "", paper_prompt, printing_again}},
        {"Esc at the out-of-paper prompt", {0x20}, {{1, esc}}, 1, "A", "", {"", "", paper_prompt}},
        {"Esc at the time-out prompt", {0x01, 0x01, 0x01}, {{3, esc}}, 1, "AAA", "",
         {"", "", timed_out_prompt}},
        {"Esc at the I/O error prompt", {0x08}, {{1, esc}}, 1, "A", "", {"", "", io_error_prompt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRig rig;
        SimPc& sim = rig.pc;
        Printer& prn = rig.printer;
        sim.print_statuses.assign(c.statuses.begin(), c.statuses.end());
        sim.on_print = [&c](SimPc& p, uint8_t) {
            for (const auto& [call, k] : c.keys) {
                // print_calls already includes the call being made, so call numbers start at 1: a
                // key for call 3 arrives after the second resend, just in time for the prompt.
                if (call == p.print_calls.size()) p.press(k);
            }
        };

        EXPECT_EQ(prn.printer_put('A'), c.result);
        EXPECT_EQ(sim.print_calls, c.calls);
        EXPECT_EQ(sim.printed, c.printed);
        EXPECT_EQ(shown_lines(sim), c.screen);
        EXPECT_EQ(sim.keys_left(), 0u);
        // An unused status would mean that the byte was sent fewer times than the case assumes.
        EXPECT_TRUE(sim.print_statuses.empty());
    }
}

// A time-out is resent after 5 seconds and then after 15, before the user is asked. The simulated
// clock advances by the step at each reading, so the different steps check that the pause goes by
// the time read and not by a number of loops.
TEST_F(PrinterFixture, TimeOutPausesOnTheClock) {
    for (const int32_t step : {1, 7, 400}) {
        SCOPED_TRACE("clock step " + std::to_string(step));
        PrintRig rig;
        SimPc& sim = rig.pc;
        Printer& prn = rig.printer;
        sim.set_clock_step(step);
        std::vector<int32_t> call_times;
        sim.on_print = [&](SimPc& p, uint8_t) {
            call_times.push_back(p.clock_now());
            // The third call is the second resend; its time-out brings up the prompt, which this
            // key answers, leading to the fourth and last call.
            if (call_times.size() == 3) p.type("x");
        };
        sim.print_statuses = {0x01, 0x01, 0x01};

        EXPECT_EQ(prn.printer_put('Q'), 0);
        ASSERT_EQ(call_times.size(), 4u);
        const int32_t first_pause = call_times[1] - call_times[0];
        const int32_t second_pause = call_times[2] - call_times[1];
        EXPECT_GE(first_pause, 5000);
        // The pause can end only on a reading, so it may overshoot; three steps of slack allow for
        // that and for the readings around it. With a step of 400 the first pause may last 5000 to
        // 6200 and the second 15000 to 16200.
        EXPECT_LE(first_pause, 5000 + 3 * step);
        EXPECT_GE(second_pause, 15000);
        EXPECT_LE(second_pause, 15000 + 3 * step);
        // After the key at the prompt the byte goes again at once.
        EXPECT_LT(call_times[3] - call_times[2], 1000);
    }
}

// Here the keys wait before the byte is sent, so they meet the key check that comes first. One
// waiting key is taken for a byte: Esc asks for confirmation, which only a second Esc gives, and
// another key is lost without a message.
TEST_F(PrinterFixture, KeysWhilePrinting) {
    struct Case {
        const char* name;
        // An int, as printer_put takes it, so that 255 stays a byte value of its own and is not
        // confused with a negative end-of-file value.
        int byte;
        std::vector<SimKey> keys;
        int result;
        std::string calls;
        Lines screen;
        std::size_t keys_left;
    };
    const Lines confirm = {"", "", user_interrupt, confirm_abort};
    // Ctrl-Z gives the same result 1 as a confirmed Esc, but it is tested before the keyboard is
    // looked at, which is why its Esc is still waiting afterwards.
    const Case cases[] = {
        {"Esc, then another key: the byte goes, with no message", 'A', {esc, key('n')}, 0, "A",
         confirm, 0},
        {"Esc, then an extended key", 'A', {esc, extended(scan_up)}, 0, "A", confirm, 0},
        {"Esc, then Esc: the byte is not sent", 'A', {esc, esc}, 1, "", confirm, 0},
        {"another waiting key is dropped", 'A', {key('q')}, 0, "A", {}, 0},
        {"an extended waiting key is dropped whole", 'A', {extended(scan_down)}, 0, "A", {}, 0},
        {"Ctrl-Z ends at once, leaving the key", text_end_byte, {esc}, 1, "", {}, 1},
        {"the byte 255 is sent as it is", 255, {}, 0, "\xff", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRig rig;
        SimPc& sim = rig.pc;
        Printer& prn = rig.printer;
        for (const SimKey& k : c.keys) sim.press(k);

        EXPECT_EQ(prn.printer_put(c.byte), c.result);
        EXPECT_EQ(sim.print_calls, c.calls);
        EXPECT_EQ(shown_lines(sim), c.screen);
        EXPECT_EQ(sim.keys_left(), c.keys_left);
    }
}

// The end of a document is asked like a byte is sent: its faults get the byte's prompts and
// keys, a time-out its two resends, and a printer that is still taking the document is asked
// again, with the key check between.
TEST_F(PrinterFixture, TheEndOfADocument) {
    constexpr uint8_t taking = 0x10;
    struct Case {
        const char* name;
        std::vector<uint8_t> statuses;
        // Keys typed at the end calls of those numbers.
        std::vector<std::pair<int, std::vector<SimKey>>> keys;
        // Counts the times the printer was asked to end the document, failed or unfinished
        // attempts included, and not the documents finished. It can therefore be 3 for a single
        // document that was abandoned.
        int end_calls;
        bool abandoned;
        Lines screen;
    };
    const Lines printing = {"", "", readme_header};
    // The expected screen always starts with the header that print_text_file shows, so the cases
    // give only the lines that follow it.
    const auto after = [&printing](const Lines& more) {
        Lines lines = printing;
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    // A status of still taking the document shows nothing and is simply asked again, so two of
    // them make three calls. With 0x30 the paper fault counts and the taking bit beside it does
    // not. An Esc that is not confirmed leads to one more call, without the line about printing
    // again.
    const Case cases[] = {
        {"the printer has it at once", {}, {}, 1, false, printing},
        {"still taking it twice", {taking, taking}, {}, 3, false, printing},
        {"a time-out that clears at the first resend", {0x01}, {}, 2, false, printing},
        {"a time-out, then still taking it", {0x01, taking}, {}, 3, false, printing},
        {"time-out through both resends, then a key", {0x01, 0x01, 0x01}, {{3, {key('k')}}}, 4,
         false, after({"", timed_out_prompt, printing_again})},
        {"Esc at the time-out prompt", {0x01, 0x01, 0x01}, {{3, {esc}}}, 3, true,
         after({"", timed_out_prompt})},
        {"out of paper, then a key", {0x30}, {{1, {key('k')}}}, 2, false,
         after({"", paper_prompt, printing_again})},
        {"an I/O error, then Esc", {0x08}, {{1, {esc}}}, 1, true, after({"", io_error_prompt})},
        {"Esc while it is being taken, confirmed", {taking}, {{1, {esc, esc}}}, 1, true,
         after({"", user_interrupt, confirm_abort})},
        {"Esc while it is being taken, then another key", {taking}, {{1, {esc, key('n')}}}, 2,
         false, after({"", user_interrupt, confirm_abort})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRig rig;
        SimPc& sim = rig.pc;
        sim.write_file("README.DOC", "ab");
        sim.end_statuses.assign(c.statuses.begin(), c.statuses.end());
        sim.on_end = [&c](SimPc& p) {
            for (const auto& [call, keys] : c.keys) {
                if (call != p.documents_ended) continue;
                for (const SimKey& k : keys) p.press(k);
            }
        };

        rig.printer.print_text_file("README.DOC");
        // Both bytes were accepted before the end was asked for, so abandoning at this point does
        // not change what was printed.
        EXPECT_EQ(sim.printed, "ab");
        EXPECT_EQ(sim.documents_ended, c.end_calls);
        EXPECT_EQ(sim.documents_abandoned, c.abandoned ? 1 : 0);
        EXPECT_EQ(shown_lines(sim), c.screen);
        EXPECT_EQ(sim.keys_left(), 0u);
        EXPECT_TRUE(sim.end_statuses.empty());
    }
}

// Unlike a byte's faults, any fault found here shows the I/O error text, and there are no resends
// or pauses: the status is read again after each key until it is clear or Esc is typed.
TEST_F(PrinterFixture, ReadyCheck) {
    struct Case {
        const char* name;
        std::vector<uint8_t> statuses;
        std::vector<SimKey> keys;
        int result;
        Lines screen;
    };
    const Case cases[] = {
        {"ready", {printer_ready_status}, {}, 0, {}},
        {"time-out alone shows the I/O error text", {0x01}, {key('r')}, 0,
         {"", "", io_error_prompt}},
        {"out of paper, then I/O error, then ready", {0x20, 0x08}, {key('r'), key('r')}, 0,
         {"", "", io_error_prompt, "", io_error_prompt}},
        {"Esc abandons", {0x28}, {esc}, 1, {"", "", io_error_prompt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRig rig;
        SimPc& sim = rig.pc;
        Printer& prn = rig.printer;
        sim.read_statuses.assign(c.statuses.begin(), c.statuses.end());
        // These keys can be typed ahead, because this check does not drop waiting keys before its
        // prompt.
        for (const SimKey& k : c.keys) sim.press(k);

        EXPECT_EQ(prn.wait_printer_ready(), c.result);
        EXPECT_EQ(shown_lines(sim), c.screen);
        EXPECT_TRUE(sim.read_statuses.empty());
        EXPECT_EQ(sim.keys_left(), 0u);
        // The check only reads the status; no byte may go to the printer to find out whether it is
        // ready.
        EXPECT_EQ(sim.print_calls, "");
    }
}

std::string every_byte_but_ctrl_z() {
    std::string bytes = "Line one\r\n\tTabbed\x0c\r\n";
    for (int value = 0; value < 256; ++value) {
        // Ctrl-Z ends a text file, so including it would cut the document short at that point. The
        // zero byte is included, which works because push_back does not treat it as the end of the
        // string.
        if (value != text_end_byte) bytes.push_back(static_cast<char>(value));
    }
    return bytes + "\r\n";
}


TEST_F(PrinterFixture, TextFileGoesByteForByte) {
    const std::string content = every_byte_but_ctrl_z();
    pc.write_file("README.DOC", content);
    printer.print_text_file("README.DOC");
    EXPECT_EQ(pc.printed, content);
    // Equal to the bytes accepted, so no byte was sent twice.
    EXPECT_EQ(pc.print_calls, content);
    EXPECT_EQ(shown_lines(pc), (Lines{"", "", readme_header}));
    EXPECT_EQ(pc.documents_ended, 1);

    // The same document again in the same run: the file was closed and is read afresh.
    printer.print_text_file("README.DOC");
    EXPECT_EQ(pc.printed, content + content);
    EXPECT_EQ(pc.documents_ended, 2);
    EXPECT_EQ(shown_lines(pc), (Lines{"", "", readme_header, "", readme_header}));
}

// A document file goes to the printer in runs of the bytes its stream has read ahead: what
// the keyboard and the printer see is what they see when it goes byte by byte (its stream
// failing its reads only past the end, which keeps no bytes read ahead), each byte after
// its own key check, however the keys and the faults fall against the stream's blocks.
TEST_F(PrinterFixture, ADocumentInRunsIsPrintedAsByteByByte) {
    // Past three of the stream's 64 KB blocks.
    constexpr std::size_t block = 64 * 1024;
    // 196731 bytes: three full blocks and a short one, so the runs cross three block borders and
    // end inside a block.
    constexpr std::size_t size = 3 * block + 123;
    constexpr std::size_t no_ctrl_z = SIZE_MAX;
    struct Case {
        const char* name;
        // Keys typed at the print calls of those numbers (from 1), and the statuses answered
        // to them (the calls between are answered ready).
        std::vector<std::pair<std::size_t, std::vector<SimKey>>> keys;
        std::vector<std::pair<std::size_t, uint8_t>> statuses;
        // An index from 0, unlike the call numbers above, which start at 1. The value block
        // therefore names the first byte of the second block, which call block + 1 would print,
        // and 65536 bytes go out before the end.
        std::size_t ctrl_z_at = no_ctrl_z;
    };
    const Case cases[] = {
        {"no key and no fault", {}, {}},
        {"Esc, then another key, at a block's last byte", {{block, {esc, key('n')}}}, {}},
        {"Esc, then another key, at a block's first byte", {{block + 1, {esc, key('n')}}}, {}},
        {"Esc confirmed in the middle of a block", {{1000, {esc, esc}}}, {}},
        {"two keys typed ahead, each dropped before a byte", {{70000, {key('a'), extended(scan_down)}}}, {}},
        {"out of paper at a block's first byte, then a key", {{block + 1, {key('x')}}},
         {{block + 1, printer_out_of_paper}}},
        {"a time-out that clears at the first resend", {}, {{5000, printer_timed_out}}},
        {"an I/O error at the last byte of a block, then Esc", {{2 * block, {esc}}},
         {{2 * block, printer_io_error}}},
        {"faults one after another, then Esc and Esc", {{10, {key('r')}}, {11, {esc, esc}}},
         {{10, printer_io_error}, {11, printer_out_of_paper}}},
        {"Ctrl-Z after a fault", {{149000, {key('r')}}}, {{149000, printer_io_error}}, 150000},
        {"Ctrl-Z at a block's first byte", {}, {}, block},
    };
    std::string document;
    for (std::size_t i = 0; i < size; ++i) {
        // The period 251 does not divide the block size: the first block starts with value 0, the
        // second with 25 and the third with 50. A block skipped, repeated or out of place
        // therefore changes the output. Value 26 is replaced, so that only the cases that ask for
        // a Ctrl-Z have one.
        const auto value = static_cast<char>(i % 251);
        document.push_back(value == text_end_byte ? 'Z' : value);
    }
    // What one printing showed: the calls at the keyboard and the printer in their order.
    struct Seen {
        std::string calls;
        std::string printed;
        Lines screen;
        std::size_t keys_left;
        int ended;
        int abandoned;
        int runs;
    };
    const auto print = [&](const Case& c, bool in_runs) {
        PrintRig rig;
        SimPc& sim = rig.pc;
        std::string text = document;
        if (c.ctrl_z_at != no_ctrl_z) text[c.ctrl_z_at] = static_cast<char>(text_end_byte);
        sim.write_file("README.DOC", text);
        // No read gets as far as SIZE_MAX, so this causes no read error; its one effect is that
        // the stream stops reading ahead, which gives the byte-by-byte printing to compare with.
        if (!in_runs) sim.read_fault_after = SIZE_MAX;
        for (const auto& [call, status] : c.statuses) {
            // The queue is used from the front, one status for each call, so the calls before the
            // faulty one need ready statuses as filling. A fault at call 5000 makes the queue 5000
            // long, with the fault at index 4999.
            if (sim.print_statuses.size() < call) sim.print_statuses.resize(call, printer_ready_status);
            sim.print_statuses[call - 1] = status;
        }
        std::string calls;
        // Key checks and print calls are written into one string, because separate counts could
        // agree while a check had moved to the wrong side of a byte.
        sim.on_key_poll = [&calls] { calls += 'k'; };
        sim.on_print = [&](SimPc& p, uint8_t) {
            calls += 'p';
            for (const auto& [call, keys] : c.keys) {
                if (call != p.print_calls.size()) continue;
                for (const SimKey& k : keys) p.press(k);
            }
        };
        rig.printer.print_text_file("README.DOC");
        return Seen{calls, sim.printed, shown_lines(sim), sim.keys_left(), sim.documents_ended,
                    sim.documents_abandoned, sim.print_runs};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen by_byte = print(c, false);
        const Seen in_runs = print(c, true);
        // Shows that the two printings really took different paths; without these two checks the
        // comparison could pass by comparing one path with itself.
        EXPECT_EQ(by_byte.runs, 0);
        EXPECT_GE(in_runs.runs, 1);
        // Finds the place of the first difference for the message. The form with both ends given
        // stops at the shorter string, so the two may differ in length.
        const auto differs = std::mismatch(by_byte.calls.begin(), by_byte.calls.end(),
                                           in_runs.calls.begin(), in_runs.calls.end());
        // A plain comparison instead of EXPECT_EQ, which would print both strings on a failure,
        // each with hundreds of thousands of characters.
        EXPECT_TRUE(by_byte.calls == in_runs.calls)
            << "the calls differ from call " << differs.first - by_byte.calls.begin() << " of "
            << by_byte.calls.size() << " and " << in_runs.calls.size();
        EXPECT_TRUE(by_byte.printed == in_runs.printed)
            << by_byte.printed.size() << " and " << in_runs.printed.size() << " bytes";
        EXPECT_EQ(by_byte.screen, in_runs.screen);
        // Compared between the two printings and not with 0, so a case may leave a key unread as
        // long as both leave the same number.
        EXPECT_EQ(by_byte.keys_left, in_runs.keys_left);
        EXPECT_EQ(by_byte.ended, in_runs.ended);
        EXPECT_EQ(by_byte.abandoned, in_runs.abandoned);
    }
}

TEST_F(PrinterFixture, TextFileEnds) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::size_t> read_fault_after;
        std::string printed;
    };
    // The literals are split after \x1a because a hex escape takes in all the hex digits that
    // follow it, and the letters a to f are such digits.
    const Case cases[] = {
        {"Ctrl-Z in the middle", "abc\x1a" "def\r\n", std::nullopt, "abc"},
        {"Ctrl-Z first", "\x1a" "abc", std::nullopt, ""},
        {"empty file", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRig rig;
        SimPc& sim = rig.pc;
        Printer& prn = rig.printer;
        sim.write_file("README.DOC", c.content);
        sim.read_fault_after = c.read_fault_after;
        // One status is queued only to see it used: the ready check runs even for a file that
        // turns out to have nothing to print.
        sim.read_statuses = {printer_ready_status};

        prn.print_text_file("README.DOC");
        EXPECT_EQ(sim.print_calls, c.printed);
        EXPECT_EQ(sim.printed, c.printed);
        EXPECT_TRUE(sim.read_statuses.empty()) << "the printer-ready check ran";
        EXPECT_EQ(shown_lines(sim), (Lines{"", "", readme_header}));
        // A document with no bytes is still ended once, like any other.
        EXPECT_EQ(sim.documents_ended, 1);
    }
}

TEST_F(PrinterFixture, AReadErrorEndsThePrintoutAndIsReported) {
    pc.write_file("README.DOC", "abcdef");
    // The first three bytes are read and the next read fails, so "abc" is printed before the error
    // is met.
    pc.read_fault_after = 3;
    // The key for the message comes after the last byte's key check.
    pc.on_print = [](SimPc& p, uint8_t ch) {
        if (ch == 'c') p.type("k");
    };
    printer.print_text_file("README.DOC");
    EXPECT_EQ(pc.printed, "abc");
    EXPECT_EQ(shown_lines(pc),
              (Lines{"", "", readme_header, "", "Error reading file README.DOC.", any_key}));
    EXPECT_EQ(pc.keys_left(), 0u);
    // A read error ends the document normally, unlike an Esc, which abandons it.
    EXPECT_EQ(pc.documents_ended, 1);
}

TEST_F(PrinterFixture, TextFileThatCannotBePrinted) {
    struct Case {
        const char* name;
        const char* file_name;
        Lines screen;
    };
    const Case cases[] = {
        {"missing", "GONE.DOC",
         {"", "", "File GONE.DOC does not exist in the current directory.", any_key}},
        {"a directory", "DIR.DOC", {"", "", "Open Error on file DIR.DOC.", any_key}},
        {"an open that fails", "LOCKED.DOC", {"", "", "Open Error on file LOCKED.DOC.", any_key}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRig rig;
        SimPc& sim = rig.pc;
        Printer& prn = rig.printer;
        sim.make_directory("DIR.DOC");
        sim.write_file("LOCKED.DOC", "text");
        // The file exists, so it passes the test for a missing file and fails only when it is
        // opened, with the same message as a directory.
        sim.failing_opens.insert("LOCKED.DOC");
        sim.read_statuses = {printer_ready_status};
        // This key can wait from the start: the file fails before any byte's key check could drop
        // it, so it is there for the message.
        sim.type("k");

        prn.print_text_file(c.file_name);
        EXPECT_EQ(shown_lines(sim), c.screen);
        EXPECT_EQ(sim.keys_left(), 0u);
        EXPECT_EQ(sim.read_statuses.size(), 1u) << "no printer-ready check";
        EXPECT_EQ(sim.print_calls, "");
        EXPECT_EQ(sim.documents_ended, 0);
    }
}

TEST_F(PrinterFixture, AbandonedAtTheReadyPrompt) {
    pc.write_file("README.DOC", "text");
    pc.read_statuses = {0x08};
    pc.press(esc);
    printer.print_text_file("README.DOC");
    EXPECT_EQ(pc.print_calls, "");
    EXPECT_EQ(shown_lines(pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_EQ(pc.documents_ended, 0);
    // The document counts as abandoned although no byte was sent, since it had already begun when
    // the ready check asked.
    EXPECT_EQ(pc.documents_abandoned, 1);
    EXPECT_EQ(pc.keys_left(), 0u);
}

TEST_F(PrinterFixture, EscMidFileStopsWithTheRestUnsent) {
    pc.write_file("README.DOC", "abcdefgh");
    pc.on_print = [](SimPc& p, uint8_t ch) {
        // Both keys arrive while 'c' is printing. The key check before 'd' takes the first as the
        // interrupt and the second as its confirmation, so 'd' is never sent.
        if (ch == 'c') p.type("\x1b\x1b");
    };
    printer.print_text_file("README.DOC");
    EXPECT_EQ(pc.printed, "abc");
    EXPECT_EQ(shown_lines(pc), (Lines{"", "", readme_header, "", user_interrupt, confirm_abort}));
    EXPECT_EQ(pc.documents_ended, 0);
    EXPECT_EQ(pc.documents_abandoned, 1);

    // Printing starts afresh next time, from the file's first byte, and ends as printed.
    pc.on_print = nullptr;
    printer.print_text_file("README.DOC");
    // printed adds up over both printings: "abc" from the first, then the full "abcdefgh".
    EXPECT_EQ(pc.printed, "abcabcdefgh");
    EXPECT_EQ(pc.documents_ended, 1);
    EXPECT_EQ(pc.documents_abandoned, 1);
}

TEST_F(PrinterFixture, EachDocumentIsNamedAtItsStartAndItsEndShowsNothing) {
    pc.write_file("README.DOC", "text");
    pc.write_file("GO.DOC", "");
    printer.print_text_file("README.DOC");
    EXPECT_EQ(pc.printed, "text");
    EXPECT_EQ(shown_lines(pc), (Lines{"", "", readme_header}));
    console.clear_screen();
    printer.print_text_file("GO.DOC");
    // The empty document is announced by name too, so a printer port hears of a document before it
    // is known whether any byte follows.
    EXPECT_EQ(pc.documents_begun, (std::vector<std::string>{"README.DOC", "GO.DOC"}));
    EXPECT_EQ(pc.documents_ended, 2);
    EXPECT_EQ(pc.keys_left(), 0u);
}

// The readings follow from the length and the step: one to start, then as many as reach the
// length. For 1 second at a step of 300 that is 1 + 4, as 4 * 300 is the first multiple to reach
// 1000. A length of zero or less still takes one reading after the first, so the count is 2.
TEST_F(PrinterFixture, DelaySeconds) {
    struct Case {
        int16_t seconds;
        int32_t start;
        int32_t step;
        // Clock readings taken: the first one and those of the wait.
        int32_t readings;
    };
    const Case cases[] = {
        {0, 0, 1, 2},
        {-1, 1000, 1, 2},
        {-32768, 0, 1, 2},
        {1, 0, 1, 1001},
        {5, 123, 1, 5001},
        {1, 0, 300, 5},
        {32767, 0, 1000, 32768},
        // A pause over the wrap of the 32-bit clock lasts its full length too.
        {1, INT32_MAX - 100, 1, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s from " + std::to_string(c.start));
        pc.set_clock(c.start);
        pc.set_clock_step(c.step);
        printer.delay_seconds(c.seconds);
        // Subtracting as unsigned gives the true distance even when the clock has wrapped from
        // INT32_MAX to a negative value, as in the last case; the same subtraction in signed
        // numbers would overflow.
        const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(pc.clock_now()) -
                                                  static_cast<uint32_t>(c.start));
        EXPECT_EQ(elapsed / c.step, c.readings);
    }
    EXPECT_EQ(shown_lines(pc), Lines{});
}

}  // namespace
}  // namespace zt::test
