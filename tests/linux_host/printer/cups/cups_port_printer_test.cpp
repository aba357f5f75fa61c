// Printing through a queue made the driverless way (IPP Everywhere) for a printer of the
// test's own, which the test switches off and on and whose paper it takes away and gives
// back (see support/private_cups.h).

#include <cups/cups.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "printer/printer_ports.h"
#include "../port_pc.h"
#include "support/print_screen.h"
#include "support/private_cups.h"
#include "support/tmux_driver.h"

namespace zt::test {
namespace {

struct DriverlessPrinting : ::testing::Test {
    void SetUp() override {
        if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
        if (const auto why = PrivateIppPrinter::unavailable()) GTEST_SKIP() << *why;
        ASSERT_EQ(scheduler.start(), "");
        ASSERT_EQ(printer.start(), "");
        ASSERT_TRUE(add_printer("ztipp", printer)) << scheduler.log();
    }

    // A key for each prompt of the printer: the prompt, and what was on the screen then.
    struct Prompts {
        std::vector<std::string> shown;
        // Called at each prompt, with the prompt's text; gives the key to press.
        std::function<SimKey(const std::string&)> answer;
    };
    // Prints README.DOC, a short document, answering each prompt with prompts.answer.
    void print_answering(PortRig& rig, Prompts& prompts) {
        rig.pc.write_file("README.DOC", "a short document\r\n");
        rig.pc.on_key_wait = [&rig, &prompts] {
            const Lines lines = shown_lines(rig.pc);
            const std::string last = lines.empty() ? "" : lines.back();
            prompts.shown.push_back(last);
            rig.pc.press(prompts.answer(last));
        };
        rig.printer.print_text_file("README.DOC");
    }

    // What a failed test shows: the port's reason, the prompts, the scheduler's log.
    std::string story(PortRig& rig, const Prompts& prompts) const {
        std::string text = "reason: " + rig.pc.port().last_fault() + "\nprompts:";
        for (const std::string& shown : prompts.shown) text += "\n  " + shown;
        return text + "\nthe scheduler's log:\n" + scheduler.log() + "\nthe printer's log:\n" +
               printer.log();
    }

    PrivateScheduler scheduler;
    PrivateIppPrinter printer;
};

TEST_F(DriverlessPrinting, TheManualComesOutOnFiftySheets) {
    const std::string manual = file_bytes(samples_folder() + "/manual/zt-manual.txt");
    PortRig rig(make_printer_port("cups:ztipp"), PortClock::real);
    rig.pc.write_file("ZT.DOC", manual);
    rig.printer.print_text_file("ZT.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", "Printing file ZT.DOC. Press <Esc> to Abort..."}));
    EXPECT_EQ(rig.pc.port().last_fault(), "");
    const auto jobs = scheduler.settled_jobs("ztipp");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(jobs.back().sheets, 50) << "as the scheduler counted them";
    const auto printed = printer.printed_paths();
    ASSERT_EQ(printed.size(), 1u) << "printed once";
    if (const auto pages = PrivateIppPrinter::pdf_pages(printed.front())) {
        EXPECT_EQ(*pages, 50) << "as the printer got them";
    }
}

TEST_F(DriverlessPrinting, APrinterSwitchedOffTimesOutAndEscLeavesNoJob) {
    printer.switch_off();
    PortRig rig(make_printer_port("cups:ztipp"), PortClock::real);
    Prompts prompts;
    prompts.answer = [](const std::string&) { return esc; };
    print_answering(rig, prompts);

    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", timed_out_prompt}));
    // The end asked (again while the job got further), then after each of the two pauses.
    EXPECT_GE(rig.pc.documents_ended, 3);
    EXPECT_EQ(rig.pc.documents_abandoned, 1);
    const std::string reason = rig.pc.port().last_fault();
    EXPECT_TRUE(reason.starts_with("ztipp: the printer has not taken job ")) << reason;
    const auto jobs = scheduler.settled_jobs("ztipp");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_CANCELED) << "nothing prints behind the user's back";

    ASSERT_EQ(printer.switch_on(), "");
    EXPECT_TRUE(printer.printed().empty());
}

TEST_F(DriverlessPrinting, APrinterSwitchedOnAtTheTimeOutPromptPrintsTheDocumentOnce) {
    printer.switch_off();
    PortRig rig(make_printer_port("cups:ztipp"), PortClock::real);
    Prompts prompts;
    int rounds = 0;
    prompts.answer = [this, &rounds](const std::string& prompt) {
        if (prompt != timed_out_prompt) return esc;
        if (rounds++ == 0) {
            EXPECT_EQ(printer.switch_on(), "");
        }
        // The scheduler tries the printer again at growing intervals: a key waits another
        // round for it, as long as a busy machine needs.
        return rounds < 6 ? key('r') : esc;
    };
    print_answering(rig, prompts);

    ASSERT_GE(prompts.shown.size(), 1u);
    for (const std::string& shown : prompts.shown) EXPECT_EQ(shown, timed_out_prompt);
    EXPECT_EQ(rig.pc.documents_abandoned, 0);
    EXPECT_EQ(printer.printed().size(), 1u) << "printed once; " << story(rig, prompts);
    const auto jobs = scheduler.settled_jobs("ztipp");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(rig.pc.port().last_fault(), "") << "the document printed at last";
}

TEST_F(DriverlessPrinting, OutOfPaperIsThePaperPromptAndPaperAndAKeyPrintOnce) {
    ASSERT_TRUE(printer.load_paper(0));
    PortRig rig(make_printer_port("cups:ztipp"), PortClock::real);
    std::string reason_at_prompt;
    Prompts prompts;
    prompts.answer = [&](const std::string& prompt) {
        if (prompt != paper_prompt) return esc;
        reason_at_prompt = rig.pc.port().last_fault();
        EXPECT_TRUE(printer.load_paper(250));
        return key('r');
    };
    print_answering(rig, prompts);

    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", paper_prompt, printing_again}));
    EXPECT_TRUE(reason_at_prompt.starts_with("ztipp: out of paper (media-")) << reason_at_prompt;
    EXPECT_EQ(std::count(reason_at_prompt.begin(), reason_at_prompt.end(), '('), 1)
        << "each cause once: " << reason_at_prompt;
    EXPECT_EQ(printer.printed().size(), 1u) << "printed once, nothing lost; " << story(rig, prompts);
    const auto jobs = scheduler.settled_jobs("ztipp");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(rig.pc.port().last_fault(), "") << "no stale reason";
}

// The printer takes documents of its own formats only: raw bytes it refuses, which the
// scheduler tells only by a job completed with nothing printed.
TEST_F(DriverlessPrinting, RawBytesAreRefusedWithTheIoErrorPrompt) {
    PortRig rig(make_printer_port("cups-raw:ztipp"), PortClock::real);
    Prompts prompts;
    prompts.answer = [](const std::string&) { return esc; };
    print_answering(rig, prompts);

    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    const std::string reason = rig.pc.port().last_fault();
    EXPECT_TRUE(reason.starts_with("ztipp: the printer printed nothing of job ")) << reason;
    EXPECT_TRUE(printer.printed().empty());
}

// The real program, whose pauses before the time-out prompt take real seconds, says at its
// end why the printer failed.
TEST_F(DriverlessPrinting, TheProgramSaysAtItsEndThatThePrinterTookNothing) {
    if (!have_program()) GTEST_SKIP() << "the ztdocs program is not built";
    if (const auto reason = e2e::TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
    printer.switch_off();
    // The two pauses of 5 and 15 s, the port's three waits, and a busy machine.
    const auto err = print_from_menu(
        scheduler, {"cups:ztipp", "Printer Has Timed Out. Press Any Key to Retry.", 90000}, "text\r\n");
    ASSERT_TRUE(err) << "the program did not end with 0";
    EXPECT_TRUE(err->starts_with("ztdocs: printer: ztipp: the printer has not taken job ")) << *err;
    EXPECT_EQ(std::count(err->begin(), err->end(), '\n'), 1) << *err;
    const auto jobs = scheduler.settled_jobs("ztipp");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_CANCELED);
}

}  // namespace
}  // namespace zt::test
