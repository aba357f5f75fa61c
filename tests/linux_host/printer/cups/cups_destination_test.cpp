// The destination a document goes to, as CUPS resolves it for the user, with the options set
// for it, on a scheduler of the test's own (see support/private_cups.h).

#include <cups/cups.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "printer/printer_ports.h"
#include "../port_pc.h"
#include "support/print_screen.h"
#include "support/private_cups.h"

namespace zt::test {
namespace {

// Sends a short document through real CUPS queues and checks where it lands, with which options,
// and how a failure names its destination. The fixture starts a scheduler and adds two queues
// beside the ones it starts with. Each case then prints inside as_user, so that the port looks up
// its destination under that case's variables and lpoptions. The port dies with the callback, so
// its last fault is copied out and compared afterwards, along with the jobs read from the
// scheduler.
struct CupsDestinations : ::testing::Test {
    void SetUp() override {
        if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
        // Has to come before the lpadmin calls, which need a running scheduler. A fatal failure
        // here keeps the test body from running.
        ASSERT_EQ(scheduler.start(), "");
        // After -p, -E enables the queue and makes it accept jobs.
        for (const char* queue : {"ztalpha", "ztbeta"})
            ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-p", queue, "-E", "-v",
                                                 std::string("ztcapture:/") + queue, "-m", "raw"}));
    }
    // GoogleTest makes a new fixture for each test, so a queue disabled in one test is not
    // disabled in the next.
    PrivateScheduler scheduler;
};

// The queue that lp takes, and the options that go with the job: the user's default before
// the system's and the server's, LPDEST and PRINTER before them all; an instance's options
// and the queue's own.
TEST_F(CupsDestinations, TheDocumentGoesWhereLpWouldSendIt) {
    struct Case {
        const char* name;
        const char* setting;
        // In order: LPDEST, PRINTER, the user's lpoptions text, the system's lpoptions text.
        UserSetting user;
        // The bare queue, since jobs are filed under it even when an instance was chosen.
        const char* queue;
        int number_up;
        // The name as lpstat gives it, with the instance: for the default ztbeta/two the job is in
        // ztbeta and this is "ztbeta/two".
        const char* printer_name;
    };
    // With number-up=4 set for ztalpha/four and number-up=2 for ztalpha, naming the instance gives
    // 4 and naming the queue gives 2. Where no options are set the job reads 1.
    const Case cases[] = {
        {"the server's default", "cups", {}, "ztraw", 1, "ztraw"},
        {"the user's default", "cups", {nullptr, nullptr, "Default ztbeta\n", ""}, "ztbeta", 1, "ztbeta"},
        {"the system's default", "cups", {nullptr, nullptr, "", "Default ztalpha\n"}, "ztalpha", 1, "ztalpha"},
        {"the user's before the system's", "cups",
         {nullptr, nullptr, "Default ztbeta\n", "Default ztalpha\n"}, "ztbeta", 1, "ztbeta"},
        {"PRINTER before the user's", "cups", {nullptr, "ztalpha", "Default ztbeta\n", ""}, "ztalpha", 1, "ztalpha"},
        {"LPDEST before PRINTER", "cups", {"ztbeta", "ztalpha", "", ""}, "ztbeta", 1, "ztbeta"},
        {"the user's default instance and its options", "cups",
         {nullptr, nullptr, "Dest ztbeta/two number-up=2\nDefault ztbeta/two\n", ""}, "ztbeta", 2,
         "ztbeta/two"},
        {"a raw job with the default instance's options", "cups-raw",
         {nullptr, nullptr, "Dest ztbeta/two number-up=2\nDefault ztbeta/two\n", ""}, "ztbeta", 2,
         "ztbeta/two"},
        {"a named instance", "cups:ztalpha/four",
         {nullptr, nullptr, "Dest ztalpha/four number-up=4\nDest ztalpha number-up=2\n", ""},
         "ztalpha", 4, "ztalpha/four"},
        {"a named queue's own options", "cups:ztalpha",
         {nullptr, nullptr, "Dest ztalpha/four number-up=4\nDest ztalpha number-up=2\n", ""},
         "ztalpha", 2, "ztalpha"},
        {"the system's options for the queue", "cups:ztalpha",
         {nullptr, nullptr, "", "Dest ztalpha number-up=6\n"}, "ztalpha", 6, "ztalpha"},
        {"the user's options over the system's", "cups:ztalpha",
         {nullptr, nullptr, "Dest ztalpha number-up=2\n", "Dest ztalpha number-up=6\n"}, "ztalpha",
         2, "ztalpha"},
        {"a named queue whatever the default", "cups:ztalpha", {"ztbeta", nullptr, "", ""}, "ztalpha",
         1, "ztalpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when lpstat cannot be run, which fails the comparison below for a setting
        // that names no queue.
        std::string lp_queue;
        std::string fault;
        as_user(scheduler, c.user, [&] {
            // lp's own choice, asked the same way.
            if (const auto lpstat = shell_output(quoted(tool_path("lpstat").value_or("lpstat")) + " -d"))
                lp_queue = *lpstat;
            PortRig rig(make_printer_port(c.setting), PortClock::real);
            rig.pc.write_file("README.DOC", "text\r\n");
            rig.printer.print_text_file("README.DOC");
            // The header as the last line means that no printer prompt came up.
            EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header}));
            fault = rig.pc.port().last_fault();
        });
        EXPECT_EQ(fault, "");
        // lpstat -d tells only the default, so a setting with a queue after the colon has nothing
        // to compare with.
        if (std::string(c.setting).find(':') == std::string::npos) {
            // The ": " before and the newline after pin the whole name: "ztbeta" does not match a
            // line ending in "ztbeta/two".
            EXPECT_NE(lp_queue.find(std::string(": ") + c.printer_name + "\n"), std::string::npos)
                << "lp would choose: " << lp_queue;
        }
        // The cases share one scheduler, so a queue can still list jobs of earlier cases; the last
        // one is looked at.
        const auto jobs = scheduler.settled_jobs(c.queue);
        ASSERT_FALSE(jobs.empty());
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(jobs.back().title, "ztdocs: README.DOC");
        EXPECT_EQ(jobs.back().number_up, c.number_up);
    }
}

TEST_F(CupsDestinations, TheReasonNamesTheDestinationUsed) {
    // No -r text is given, so the queue's own message is the "Paused" that the cases expect.
    ASSERT_TRUE(PrivateScheduler::admin({"cupsdisable", "ztbeta"}));
    struct Case {
        const char* setting;
        UserSetting user;
        std::string fault;
    };
    // An unknown instance of a real queue still reports that queue's state, while an unknown queue
    // gets the "does not exist" message. Both keep the instance in the name.
    const Case cases[] = {
        {"cups", {nullptr, nullptr, "Dest ztbeta/two number-up=2\nDefault ztbeta/two\n", ""},
         "ztbeta/two: the queue is stopped: Paused"},
        {"cups:ztbeta/two", {nullptr, nullptr, "Dest ztbeta/two number-up=2\n", ""},
         "ztbeta/two: the queue is stopped: Paused"},
        {"cups", {"ztbeta", nullptr, "", ""}, "ztbeta: the queue is stopped: Paused"},
        {"cups:ztbeta/nosuch", {}, "ztbeta/nosuch: the queue is stopped: Paused"},
        {"cups:nosuch/two", {}, "nosuch/two: The printer or class does not exist."},
    };
    for (const Case& c : cases) {
        // The setting alone would not tell the cases apart, as "cups" occurs twice.
        SCOPED_TRACE(c.setting + std::string(" ") + c.fault);
        std::string fault;
        as_user(scheduler, c.user, [&] {
            PortRig rig(make_printer_port(c.setting), PortClock::real);
            rig.pc.write_file("README.DOC", "text\r\n");
            // Queued before printing starts, so that the prompt finds its answer waiting; Esc
            // gives the document up instead of retrying.
            rig.pc.press(esc);
            rig.printer.print_text_file("README.DOC");
            EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
            fault = rig.pc.port().last_fault();
        });
        EXPECT_EQ(fault, c.fault);
    }
}

}  // namespace
}  // namespace zt::test
