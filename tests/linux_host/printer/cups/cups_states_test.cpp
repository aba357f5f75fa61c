/*
 * Checks how hand-built descriptions of CUPS queues, jobs and failed requests become fault bits,
 * job stages and the sentences a user reads. A queue's state goes through queue_account, and a
 * job's state goes together with its queue's through job_account, so the queue's wording for a
 * stopped queue or an offline printer turns up in the job's results too. The device URI tests
 * cover the kinds of queue for which the same job state leads to different stages. The last tests
 * cover when a job counts as having moved on and which words a failed request gets. The tests
 * share no state, and each walks its own table.
 */
#include "printer/cups/cups_states.h"

#include <cups/ipp.h>

#include <gtest/gtest.h>

#include "pc_services/bios.h"

namespace zt::test {
namespace {

TEST(CupsQueueAccount, FaultsAndTheirReasons) {
    struct Case {
        const char* name;
        CupsQueueState queue;
        uint8_t faults;
        std::string reason;
    };
    // The state fields that rows seldom change, stopped and accepting, come last here so that they
    // can default to a running queue that takes jobs. CupsQueueState wants them first, so the
    // order of the arguments differs from that of the initializer below. The device URI stays
    // empty because no row here depends on it.
    const auto queue = [](std::vector<std::string> reasons, std::string message = "",
                          bool stopped = false, bool accepting = true) {
        return CupsQueueState{stopped, accepting, std::move(reasons), std::move(message), ""};
    };
    // Each row pairs the whole fault mask with the exact text. Causes are joined by "; " in a
    // fixed order: queue stopped, out of paper, then what the printer reports. The word "paused"
    // is reported as the printer's only while the queue itself is not stopped. In the last row it
    // is therefore left out, although offline-report is still named, and both fault bits are set.
    // A queue without a fault gives an empty reason even if it has a message such as "Idle.".
    const Case cases[] = {
        {"nothing to report", queue({"none"}, "Idle."), 0, ""},
        {"a warning that stops nothing", queue({"toner-low-warning"}), 0, ""},
        {"stopped, with the administrator's message", queue({"paused"}, "Toner is being replaced", true),
         printer_io_error, "the queue is stopped: Toner is being replaced"},
        {"not accepting jobs", queue({"none"}, "", false, false), printer_io_error,
         "the queue is not accepting jobs"},
        {"out of paper, by two reasons: one cause",
         queue({"cups-waiting-for-job-completed", "media-empty-warning", "media-needed-warning"},
               "Printing."),
         printer_out_of_paper, "out of paper (media-empty-warning, media-needed-warning): Printing."},
        {"the same reason from the job and the queue, once",
         queue({"media-empty-report", "media-empty-report"}), printer_out_of_paper,
         "out of paper (media-empty-report)"},
        {"a printer that is not ready", queue({"offline-report", "door-open-error"}),
         printer_io_error, "the printer reports offline-report, door-open-error"},
        {"a paused printer", queue({"paused"}), printer_io_error, "the printer reports paused"},
        {"stopped and offline, and out of paper",
         queue({"paused", "offline-report", "media-empty-error"}, "", true),
         printer_io_error | printer_out_of_paper,
         "the queue is stopped; out of paper (media-empty-error); the printer reports offline-report"},
    };
    for (const Case& c : cases) {
        // The EXPECT checks let the loop go on after a failure, so the row's name is needed to
        // tell which of several rows failed.
        SCOPED_TRACE(c.name);
        const PrinterAccount account = queue_account(c.queue);
        EXPECT_EQ(account.faults, c.faults);
        EXPECT_EQ(account.reason, c.reason);
    }
}

// The job is judged with the queue it sits on, since the same job state can mean different stages
// on different queues.
TEST(CupsJobAccount, WhereAJobStands) {
    const CupsQueueState ipp_queue{false, true, {"none"}, "", "ipp://printer.local:631/ipp/print"};
    const CupsQueueState usb_queue{false, true, {"none"}, "", "usb://Maker/Model?serial=1"};
    // Only the flag and the message change and the reasons stay {"none"}, so the stopped flag
    // alone must be enough to make a job not_ready.
    CupsQueueState stopped_queue = usb_queue;
    stopped_queue.stopped = true;
    stopped_queue.message = "Paper jam in tray 2";
    CupsQueueState offline_queue = usb_queue;
    offline_queue.reasons = {"offline-report"};
    // The paper reason sits on the queue and not in the job's own printer reasons. A completed job
    // must still come out as printed, whatever the queue goes on reporting.
    CupsQueueState stale_paper_queue = ipp_queue;
    stale_paper_queue.reasons = {"media-empty-report"};

    struct Case {
        const char* name;
        CupsJobState job;
        // A reference, so the queues above have to outlive the table. A temporary queue written in
        // a row would be a trap for later edits.
        const CupsQueueState& queue;
        JobStage stage;
        std::string reason;
    };
    // The defaults describe a job that is printing with one page counted and no printer trouble,
    // so a row spells out only what decides its stage.
    const auto job = [](int state, std::vector<std::string> reasons = {"job-printing"},
                        std::vector<std::string> printer_reasons = {"none"}, int impressions = 1,
                        std::string message = "", std::string hold_until = "") {
        // The id 7 is the number the expected sentences quote. The one impressions argument fills
        // both page counts, so passing 0 means that neither impressions nor sheets were counted.
        return CupsJobState{7, state, std::move(reasons), std::move(printer_reasons),
                            std::move(message), impressions, impressions, std::move(hold_until)};
    };
    const CupsQueueState forwarding_queue{false, true, {"none"}, "", "ipp://server.example:631/printers/office"};
    // The far scheduler's state arrives as a second job reason, while the printer reason stays
    // cups-waiting-for-job-completed. On ipp_queue that printer reason is enough for taken. On a
    // forwarding queue it only shows that the job was passed on, so cups-remote-processing is
    // needed for taken. The first forwarded row passes "job-printing" again, which leaves no
    // cups-remote reason at all and gives waiting with no reason in brackets.
    const auto forwarded = [&job](std::string remote) {
        return job(IPP_JSTATE_PROCESSING, {"job-printing", std::move(remote)},
                   {"cups-waiting-for-job-completed"});
    };
    const std::string unreachable = "The printer may not exist or is unavailable at this time.";
    // Several rows fix which fact wins. A completed job with a count of 0 is lost on the IPP queue
    // but printed on the USB one, where a count of 0 proves nothing. A pending job is waiting on a
    // running queue but not_ready on a stopped one. A processing job on the USB queue is taken,
    // unless the printer is still being connected to (waiting) or the queue reports it offline
    // (not_ready). For a held job, a wanted password is named first, then the hold time if there
    // is one, otherwise the job's reason.
    const Case cases[] = {
        {"completed", job(IPP_JSTATE_COMPLETED, {"processing-to-stop-point"}), ipp_queue, JobStage::printed, ""},
        {"completed with a stale reason on the queue", job(IPP_JSTATE_COMPLETED), stale_paper_queue, JobStage::printed, ""},
        {"a document of which neither filter nor IPP printer counted a page",
         job(IPP_JSTATE_COMPLETED, {"processing-to-stop-point"}, {"none"}, 0,
             "Unable to add document to print job."),
         ipp_queue, JobStage::lost,
         "the printer printed nothing of job 7: Unable to add document to print job."},
        {"a document of which a page was counted", job(IPP_JSTATE_COMPLETED), ipp_queue,
         JobStage::printed, ""},
        {"raw bytes to a device, which counts nothing", job(IPP_JSTATE_COMPLETED, {}, {}, 0),
         usb_queue, JobStage::printed, ""},
        {"a document error", job(IPP_JSTATE_COMPLETED, {"document-format-error"}), ipp_queue, JobStage::lost, "the printer refused job 7 (document-format-error)"},
        {"canceled by someone else", job(IPP_JSTATE_CANCELED, {"job-canceled-by-user"}), ipp_queue, JobStage::lost, "job 7 was canceled"},
        {"aborted", job(IPP_JSTATE_ABORTED, {"aborted-by-system"}), ipp_queue, JobStage::lost,
         "job 7 was aborted"},
        {"on its way to a printer that does not answer",
         job(IPP_JSTATE_PROCESSING, {"job-printing"}, {"none"}, 1, unreachable), ipp_queue, JobStage::waiting, "the printer has not taken job 7: " + unreachable},
        {"held whole by the IPP printer",
         job(IPP_JSTATE_PROCESSING, {"job-printing"}, {"cups-waiting-for-job-completed"}), ipp_queue, JobStage::taken, ""},
        {"held by a printer out of paper",
         job(IPP_JSTATE_PROCESSING, {"job-printing"},
             {"cups-waiting-for-job-completed", "media-empty-warning", "media-needed-warning"}),
         ipp_queue, JobStage::out_of_paper,
         "out of paper (media-empty-warning, media-needed-warning)"},
        {"fed to a device", job(IPP_JSTATE_PROCESSING), usb_queue, JobStage::taken, ""},
        {"going to a device that is not there yet",
         job(IPP_JSTATE_PROCESSING, {"job-printing"}, {"connecting-to-device"}), usb_queue, JobStage::waiting, "the printer has not taken job 7"},
        {"queued behind other jobs", job(IPP_JSTATE_PENDING, {"job-queued"}), ipp_queue, JobStage::waiting, "the printer has not taken job 7"},
        {"held until a time", job(IPP_JSTATE_HELD, {"job-hold-until-specified"}, {"none"}, 0, "", "indefinite"),
         ipp_queue, JobStage::waiting, "job 7 is held (job-hold-until indefinite)"},
        {"held, no time given", job(IPP_JSTATE_HELD, {"job-held-on-create"}), ipp_queue,
         JobStage::waiting, "job 7 is held (job-held-on-create)"},
        {"held for a password", job(IPP_JSTATE_HELD, {"cups-held-for-authentication"}), ipp_queue,
         JobStage::waiting, std::string("job 7 is held: ") + password_wanted},
        {"forwarded, nothing heard from the far scheduler yet", forwarded("job-printing"),
         forwarding_queue, JobStage::waiting,
         "the print server that job 7 was forwarded to has not taken it"},
        {"forwarded, pending at the far scheduler", forwarded("cups-remote-pending"), forwarding_queue,
         JobStage::waiting,
         "the print server that job 7 was forwarded to has not taken it (cups-remote-pending)"},
        {"forwarded, far queue stopped", forwarded("cups-remote-stopped"), forwarding_queue,
         JobStage::waiting,
         "the print server that job 7 was forwarded to has not taken it (cups-remote-stopped)"},
        {"forwarded, held at the far scheduler", forwarded("cups-remote-pending-held"), forwarding_queue,
         JobStage::waiting,
         "the print server that job 7 was forwarded to has not taken it (cups-remote-pending-held)"},
        {"forwarded, printing at the far scheduler", forwarded("cups-remote-processing"), forwarding_queue,
         JobStage::taken, ""},
        {"forwarded, canceled at the far scheduler", forwarded("cups-remote-canceled"), forwarding_queue,
         JobStage::lost,
         "job 7 was ended at the print server it was forwarded to (cups-remote-canceled)"},
        {"on a stopped queue", job(IPP_JSTATE_PENDING, {"job-queued"}), stopped_queue, JobStage::not_ready, "the queue is stopped: Paper jam in tray 2"},
        {"on an offline printer", job(IPP_JSTATE_PROCESSING), offline_queue, JobStage::not_ready, "the printer reports offline-report"},
        {"stopped itself", job(IPP_JSTATE_STOPPED, {"printer-stopped"}), usb_queue, JobStage::not_ready, "job 7 is stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JobAccount account = job_account(c.job, c.queue);
        EXPECT_EQ(account.stage, c.stage);
        EXPECT_EQ(account.reason, c.reason);
    }
}

TEST(CupsJobAccount, QueuesOfOtherSchedulersByTheirDeviceUri) {
    struct Case {
        const char* uri;
        bool forwarding;
    };
    // Scheme and path both matter: ipp with /printers/ or /classes/ leads to another scheduler,
    // ipp with /ipp/print does not, and /printers/ under a scheme that is not IPP does not either.
    // An empty URI counts as not forwarding.
    const Case cases[] = {
        {"ipp://server.example/printers/office", true},
        {"ipps://server.example:631/classes/floor2", true},
        {"dnssd://Office%20%40%20server._ipp._tcp.local/cups?uuid=1", true},
        {"ipp://localhost:8631/ipp/print", false},
        {"dnssd://Office%20Printer._ipp._tcp.local/?uuid=1", false},
        {"socket://192.0.2.7:9100", false},
        {"ztcapture:/printers/x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(is_forwarding_queue(c.uri), c.forwarding);
    }
}

TEST(CupsJobAccount, IppPrintersByTheirDeviceUri) {
    struct Case {
        const char* uri;
        bool ipp;
    };
    // With dnssd the scheme does not settle it, since the service type inside the name decides:
    // _ipp and _ipps count, _pdl-datastream does not. An empty URI is not an IPP printer.
    const Case cases[] = {
        {"ipp://localhost:8631/ipp/print", true},
        {"ipps://printer.example/ipp/print", true},
        {"dnssd://Office%20Printer._ipp._tcp.local/?uuid=1", true},
        {"dnssd://Office%20Printer._ipps._tcp.local/", true},
        {"dnssd://Office%20Printer._pdl-datastream._tcp.local/", false},
        {"socket://192.0.2.7:9100", false},
        {"usb://Maker/Model", false},
        {"parallel:/dev/lp0", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(is_ipp_printer(c.uri), c.ipp);
    }
}

// A job gets further when its state, its reasons or its counts change; its printer's
// reasons and message come and go while the printer is out of reach, and do not count.
TEST(CupsJobAccount, AJobMovesOnByItsStateReasonsAndCounts) {
    // The counts start at 1, so the rows that set one of them to 2 make a real change. Each row
    // alters at most one field, which ties the result to that field.
    const CupsJobState before{7, IPP_JSTATE_PROCESSING, {"job-printing"}, {"none"}, "", 1, 1, ""};
    struct Case {
        const char* name;
        // A plain function pointer takes the lambdas below only while they capture nothing.
        void (*change)(CupsJobState&);
        bool moved;
    };
    const Case cases[] = {
        {"nothing", [](CupsJobState&) {}, false},
        {"its state", [](CupsJobState& j) { j.state = IPP_JSTATE_COMPLETED; }, true},
        {"its reasons", [](CupsJobState& j) { j.reasons = {"job-queued"}; }, true},
        {"its impressions", [](CupsJobState& j) { j.impressions = 2; }, true},
        {"its sheets", [](CupsJobState& j) { j.sheets = 2; }, true},
        {"its printer's reasons", [](CupsJobState& j) { j.printer_reasons = {"connecting-to-device"}; },
         false},
        {"its printer's message", [](CupsJobState& j) { j.printer_message = "Connecting."; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps one row's change from making the next one look as if the
        // job had moved.
        CupsJobState after = before;
        c.change(after);
        EXPECT_EQ(after.moved_on_from(before), c.moved);
    }
}

// Why a request failed, as the user reads it: never a number or an errno left from
// something else when the answer was not IPP or broke off.
TEST(CupsRequestFailure, TellsWhatTheAnswerWas) {
    struct Case {
        const char* name;
        // The rows fill this in the order IPP status and its text, HTTP status and its text, then
        // the content type of the answer.
        RequestOutcome outcome;
        std::string expected;
    };
    const std::string_view ipp = "application/ipp";
    // The IPP text is passed on only when the HTTP exchange was OK, the answer was IPP and the
    // status is a known one. The same "does not exist" text is therefore shown in the first row
    // but dropped in the two rows with HTTP_STATUS_ERROR. With that status the content type picks
    // the sentence: text/html is named, application/ipp gives "broke off or is not IPP", and an
    // empty type means the connection closed before any answer. A wanted password is recognised
    // from an HTTP 401 as well as from an IPP status that came with HTTP OK.
    const Case cases[] = {
        {"the scheduler's own answer",
         {IPP_STATUS_ERROR_NOT_FOUND, "The printer or class does not exist.", HTTP_STATUS_OK, "OK", ipp},
         "The printer or class does not exist."},
        {"a password wanted",
         {IPP_STATUS_ERROR_NOT_AUTHORIZED, "Unauthorized", HTTP_STATUS_UNAUTHORIZED, "Unauthorized", ""},
         password_wanted},
        {"a password not given",
         {IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED, "Authentication canceled", HTTP_STATUS_OK, "OK", ipp},
         password_wanted},
        {"a user the server knows and refuses",
         {IPP_STATUS_ERROR_FORBIDDEN, "Forbidden", HTTP_STATUS_FORBIDDEN, "Forbidden", ""},
         "the print server does not let this user print there"},
        {"a web page that was not found",
         {IPP_STATUS_ERROR_NOT_FOUND, "No such file or directory", HTTP_STATUS_NOT_FOUND, "Not Found", "text/html"},
         "the print server answered HTTP 404 Not Found, not IPP"},
        {"a web page said to be OK",
         {IPP_STATUS_ERROR_NOT_FOUND, "The printer or class does not exist.", HTTP_STATUS_ERROR, "", "text/html"},
         "the print server's answer is not IPP (text/html)"},
        {"bytes said to be IPP that are not",
         {IPP_STATUS_ERROR_NOT_FOUND, "The printer or class does not exist.", HTTP_STATUS_ERROR, "", ipp},
         "the print server's answer broke off or is not IPP"},
        {"a status number libcups does not know",
         {0x0e6c, "0x0e6c", HTTP_STATUS_OK, "OK", ipp}, "the print server's answer is not IPP"},
        {"an answer cut off",
         {IPP_STATUS_ERROR_INTERNAL, "No such file or directory", HTTP_STATUS_ERROR, "", ipp},
         "the print server's answer broke off or is not IPP"},
        {"a connection closed before any answer",
         {IPP_STATUS_ERROR_INTERNAL, "No such file or directory", HTTP_STATUS_ERROR, "", ""},
         "the connection to the print server closed before it answered"},
        {"nothing said", {IPP_STATUS_ERROR_INTERNAL, "", HTTP_STATUS_OK, "OK", ipp}, "the fallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the text for an answer that gives no words of its own. Only the
        // last row, with an empty IPP text, expects it back.
        EXPECT_EQ(request_failure(c.outcome, "the fallback"), c.expected);
    }
}

}  // namespace
}  // namespace zt::test
