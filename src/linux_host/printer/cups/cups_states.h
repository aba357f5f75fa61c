// What a CUPS queue and a job on it say in their IPP attributes, and what that means for
// printer 0: kept apart from the requests that fetch them, so that it can be judged alone.
// Only keywords, states and counts decide; the messages, which are translated, only go into
// the account of a fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// A queue's printer-state, printer-is-accepting-jobs, printer-state-reasons,
// printer-state-message and device-uri.
struct CupsQueueState {
    bool stopped = false;
    bool accepting = true;
    std::vector<std::string> reasons;
    // The administrator's text for a stopped queue, or the printer's last message.
    std::string message;
    std::string device_uri;
};

// A job's job-state, job-state-reasons, job-printer-state-reasons, job-printer-state-message,
// job-impressions-completed, job-media-sheets-completed and job-hold-until.
struct CupsJobState {
    int id = 0;
    int state = 0;
    std::vector<std::string> reasons;
    std::vector<std::string> printer_reasons;
    std::string printer_message;
    int impressions = 0;
    int sheets = 0;
    std::string hold_until;

    // The job got further: its state, its reasons or its counts changed. The printer's
    // reasons and messages do not count: they come and go while a printer is out of reach.
    bool moved_on_from(const CupsJobState& before) const;
};

// A printer status's fault bits and why they are set.
struct PrinterAccount {
    uint8_t faults = 0;
    std::string reason;
};

// The queue as printer 0: a stopped queue or one that takes no jobs, and a printer that is
// offline, shut down, open or paused, are the I/O error; a printer out of media is out of
// paper. Each cause is named once, then the queue's own message.
PrinterAccount queue_account(const CupsQueueState& queue);

// Where a job stands on its way to the printer.
enum class JobStage {
    // Not taken by the printer yet: queued, held, or still going to a printer that does not
    // answer or does not take it.
    waiting,
    // The printer has it: an IPP printer holds the whole document, or a printer on a device
    // is being fed it.
    taken,
    printed,
    out_of_paper,
    // The queue or the printer cannot go on; the job stays whole and goes on once it can.
    not_ready,
    // Aborted, canceled by someone else, or refused by the printer: nothing more comes of it.
    lost,
};

struct JobAccount {
    JobStage stage = JobStage::waiting;
    // Why, for every stage but printed and taken.
    std::string reason;
};

// The stage of a job of the queue.
JobAccount job_account(const CupsJobState& job, const CupsQueueState& queue);

// Why a print server that wants a password gets none, and what the user can do instead.
extern const char* const password_wanted;

// What libcups kept of a request that failed.
struct RequestOutcome {
    int ipp_status = 0;
    std::string_view text;
    // The HTTP status of the exchange: HTTP_STATUS_ERROR when it failed in the middle.
    int http_status = 0;
    std::string_view http_status_text;
    // The answer's Content-Type, empty when none came.
    std::string_view content_type;
};

// What went wrong with a request, as the user is to read it: an answer that is not IPP, a
// connection closed in the middle, and a server that wants a password or refuses the user
// are said as such; otherwise the server's own text, or fallback.
std::string request_failure(const RequestOutcome& outcome, std::string_view fallback);

// A state reason without its severity ("media-empty-error" is "media-empty").
std::string_view reason_keyword(std::string_view reason);

// A device URI that names an IPP printer (ipp, ipps, or a DNS-SD name of an IPP service):
// such a printer counts the impressions it prints and tells the scheduler once it holds a job.
bool is_ipp_printer(std::string_view device_uri);

// A device URI that names a queue of another CUPS scheduler (ipp://server/printers/NAME,
// ipp://server/classes/NAME, or a DNS-SD name of a shared queue, whose path is /cups): the
// jobs go on to be scheduled there.
bool is_forwarding_queue(std::string_view device_uri);

}  // namespace zt
