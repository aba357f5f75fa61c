#include "printer/cups/cups_states.h"

#include <cups/ipp.h>

#include <algorithm>
#include <cctype>
#include <cups/http.h>

#include "pc_services/bios.h"

namespace zt {

namespace {

// Printer state reasons, whatever their severity.
bool is_out_of_paper(std::string_view reason) {
    const std::string_view keyword = reason_keyword(reason);
    return keyword == "media-empty" || keyword == "media-needed";
}

bool is_not_ready(std::string_view reason) {
    const std::string_view keyword = reason_keyword(reason);
    return keyword == "offline" || keyword == "shutdown" || keyword == "door-open" ||
           keyword == "cover-open" || keyword == "paused";
}

// Job state reasons of a document that the printer could not print.
bool is_document_error(std::string_view reason) {
    for (const std::string_view error :
         {"document-format-error", "unsupported-document-format", "document-unprintable-error",
          "document-access-error", "document-password-error", "document-permission-error",
          "document-security-error", "unsupported-compression", "compression-error"}) {
        if (reason == error) return true;
    }
    return false;
}

bool has_keyword(const std::vector<std::string>& reasons, std::string_view keyword) {
    return std::any_of(reasons.begin(), reasons.end(),
                       [keyword](const std::string& r) { return reason_keyword(r) == keyword; });
}

// The reasons that are of one kind, each once, as "a, b".
template <typename Kind>
std::string listed(const std::vector<std::string>& reasons, Kind of_kind) {
    std::vector<std::string> seen;
    std::string list;
    for (const std::string& reason : reasons) {
        if (!of_kind(reason) ||
            std::find(seen.begin(), seen.end(), reason) != seen.end())
            continue;
        seen.push_back(reason);
        list += (list.empty() ? "" : ", ") + reason;
    }
    return list;
}

// The queue with the reasons the job saw of its printer besides its own.
CupsQueueState with_job_reasons(CupsQueueState queue, const CupsJobState& job) {
    queue.reasons.insert(queue.reasons.end(), job.printer_reasons.begin(),
                         job.printer_reasons.end());
    return queue;
}

std::string job_name(const CupsJobState& job) { return "job " + std::to_string(job.id); }

// The reasons a scheduler that forwarded a job to another one gives while the far one has
// not taken it, and those of a job that the far one has ended without printing it.
bool is_remote_waiting(std::string_view reason) {
    return reason == "cups-remote-pending" || reason == "cups-remote-pending-held" ||
           reason == "cups-remote-held" || reason == "cups-remote-stopped";
}

bool is_remote_lost(std::string_view reason) {
    return reason == "cups-remote-canceled" || reason == "cups-remote-aborted";
}

bool is_held_for_password(std::string_view reason) {
    return reason == "cups-held-for-authentication" || reason == "job-held-for-authentication";
}

// A status text that libcups made of a status number it does not know.
bool is_bare_number(std::string_view text) {
    if (text.size() < 3 || !text.starts_with("0x")) return false;
    return std::all_of(text.begin() + 2, text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The printer's last word on a job, after its account.
std::string with_message(std::string account, const CupsJobState& job) {
    if (!job.printer_message.empty()) account += ": " + job.printer_message;
    return account;
}

}  // namespace

const char* const password_wanted =
    "the print server wants a password, which this program cannot ask for: print to a queue "
    "that lets you print without one, such as a queue of this computer's own print server "
    "whose policy allows your user";

std::string request_failure(const RequestOutcome& outcome, std::string_view fallback) {
    const int ipp = outcome.ipp_status;
    const int http = outcome.http_status;
    if (ipp == IPP_STATUS_ERROR_NOT_AUTHORIZED || ipp == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED ||
        http == HTTP_STATUS_UNAUTHORIZED)
        return password_wanted;
    if (ipp == IPP_STATUS_ERROR_FORBIDDEN || http == HTTP_STATUS_FORBIDDEN)
        return "the print server does not let this user print there";
    if (http >= HTTP_STATUS_MULTIPLE_CHOICES && http != HTTP_STATUS_UPGRADE_REQUIRED) {
        std::string account = "the print server answered HTTP " + std::to_string(http);
        if (!outcome.http_status_text.empty()) account += " " + std::string(outcome.http_status_text);
        return account + ", not IPP";
    }
    const bool ipp_answer = outcome.content_type.starts_with("application/ipp");
    if (!outcome.content_type.empty() && !ipp_answer)
        return "the print server's answer is not IPP (" + std::string(outcome.content_type) + ")";
    if (http == HTTP_STATUS_ERROR) {
        // libcups gives up the connection at an answer that it cannot read as IPP, whether
        // it broke off or was not IPP at all: which one, it does not keep.
        if (ipp_answer) return "the print server's answer broke off or is not IPP";
        return "the connection to the print server closed before it answered";
    }
    if (is_bare_number(outcome.text)) return "the print server's answer is not IPP";
    if (outcome.text.empty()) return std::string(fallback);
    return std::string(outcome.text);
}

bool CupsJobState::moved_on_from(const CupsJobState& before) const {
    return state != before.state || reasons != before.reasons ||
           impressions != before.impressions || sheets != before.sheets;
}

std::string_view reason_keyword(std::string_view reason) {
    for (const std::string_view severity : {"-error", "-warning", "-report"}) {
        if (reason.size() > severity.size() && reason.ends_with(severity))
            return reason.substr(0, reason.size() - severity.size());
    }
    return reason;
}

bool is_ipp_printer(std::string_view device_uri) {
    const std::string_view scheme = device_uri.substr(0, device_uri.find(':'));
    if (scheme == "ipp" || scheme == "ipps") return true;
    return scheme == "dnssd" && (device_uri.find("._ipp._tcp") != std::string_view::npos ||
                                 device_uri.find("._ipps._tcp") != std::string_view::npos);
}

bool is_forwarding_queue(std::string_view device_uri) {
    const std::size_t colon = device_uri.find(':');
    const std::string_view scheme = device_uri.substr(0, colon);
    if (colon == std::string_view::npos || !device_uri.substr(colon).starts_with("://")) return false;
    const std::string_view rest = device_uri.substr(colon + 3);
    const std::string_view path = rest.substr(std::min(rest.find('/'), rest.size()));
    if (scheme == "ipp" || scheme == "ipps")
        return path.starts_with("/printers/") || path.starts_with("/classes/");
    // A queue that another scheduler shares announces itself with the path /cups.
    return scheme == "dnssd" && (path == "/cups" || path.starts_with("/cups?"));
}

PrinterAccount queue_account(const CupsQueueState& queue) {
    PrinterAccount account;
    const auto add = [&account](uint8_t fault, const std::string& cause) {
        account.faults |= fault;
        account.reason += (account.reason.empty() ? "" : "; ") + cause;
    };
    if (queue.stopped) add(printer_io_error, "the queue is stopped");
    if (!queue.accepting) add(printer_io_error, "the queue is not accepting jobs");
    if (const std::string paper = listed(queue.reasons, is_out_of_paper); !paper.empty())
        add(printer_out_of_paper, "out of paper (" + paper + ")");
    // A stopped queue is paused as well: once said is enough.
    const auto not_ready = [&queue](std::string_view reason) {
        return is_not_ready(reason) && !(queue.stopped && reason_keyword(reason) == "paused");
    };
    if (const std::string reported = listed(queue.reasons, not_ready); !reported.empty())
        add(printer_io_error, "the printer reports " + reported);
    if (!account.reason.empty() && !queue.message.empty()) account.reason += ": " + queue.message;
    return account;
}

JobAccount job_account(const CupsJobState& job, const CupsQueueState& queue) {
    switch (job.state) {
        case IPP_JSTATE_COMPLETED:
            if (const std::string errors = listed(job.reasons, is_document_error); !errors.empty())
                return {JobStage::lost, with_message("the printer refused " + job_name(job) +
                                                         " (" + errors + ")", job)};
            // Filters count the pages of a document they convert, and an IPP printer those
            // it prints: a document that neither counted a page of went unprinted (the
            // scheduler marks a job completed even when the printer refused its document).
            if (is_ipp_printer(queue.device_uri) && job.impressions == 0 && job.sheets == 0)
                return {JobStage::lost,
                        with_message("the printer printed nothing of " + job_name(job), job)};
            return {JobStage::printed, ""};
        case IPP_JSTATE_CANCELED:
            return {JobStage::lost, with_message(job_name(job) + " was canceled", job)};
        case IPP_JSTATE_ABORTED:
            return {JobStage::lost, with_message(job_name(job) + " was aborted", job)};
        case IPP_JSTATE_HELD: {
            if (std::any_of(job.reasons.begin(), job.reasons.end(), is_held_for_password))
                return {JobStage::waiting, job_name(job) + " is held: " + password_wanted};
            const std::string why = !job.hold_until.empty()
                                        ? "job-hold-until " + job.hold_until
                                        : listed(job.reasons, [](const std::string&) { return true; });
            return {JobStage::waiting, job_name(job) + " is held (" + why + ")"};
        }
        default:
            break;
    }
    // A job forwarded to another scheduler is printed once the far one has it.
    if (const std::string lost = listed(job.reasons, is_remote_lost); !lost.empty())
        return {JobStage::lost, job_name(job) + " was ended at the print server it was forwarded to (" +
                                    lost + ")"};

    const PrinterAccount printer = queue_account(with_job_reasons(queue, job));
    if (printer.faults & printer_out_of_paper) return {JobStage::out_of_paper, printer.reason};
    if (queue.stopped || job.state == IPP_JSTATE_STOPPED || (printer.faults & printer_io_error)) {
        const std::string reason = printer.reason.empty() ? job_name(job) + " is stopped"
                                                          : printer.reason;
        return {JobStage::not_ready, reason};
    }

    // A job forwarded to another scheduler is there once that one prints it; its backend
    // waits for the far job meanwhile, as it waits for an IPP printer that holds a job.
    if (is_forwarding_queue(queue.device_uri) &&
        !has_keyword(job.reasons, "cups-remote-processing") &&
        !has_keyword(job.reasons, "cups-remote-completed")) {
        const std::string far = listed(job.reasons, is_remote_waiting);
        return {JobStage::waiting,
                with_message("the print server that " + job_name(job) +
                                 " was forwarded to has not taken it" +
                                 (far.empty() ? "" : " (" + far + ")"),
                             job)};
    }

    const auto held_by_printer = [](const std::vector<std::string>& reasons) {
        return has_keyword(reasons, "cups-waiting-for-job-completed");
    };
    if (job.state == IPP_JSTATE_PROCESSING) {
        if (held_by_printer(job.reasons) || held_by_printer(job.printer_reasons) ||
            held_by_printer(queue.reasons))
            return {JobStage::taken, ""};
        // A backend that writes to a device feeds the printer as it takes the bytes, and
        // says so while it cannot reach it.
        if (!is_ipp_printer(queue.device_uri) &&
            !has_keyword(job.printer_reasons, "connecting-to-device") &&
            !has_keyword(queue.reasons, "connecting-to-device"))
            return {JobStage::taken, ""};
    }
    return {JobStage::waiting, with_message("the printer has not taken " + job_name(job), job)};
}

}  // namespace zt
