#include <cstring>
#include <memory>

#include "pc/printer/cups_library.h"
#include "pc/printer/printer_ports.h"

namespace zt {

namespace {

struct DestFree {
    const CupsLibrary* cups;
    void operator()(cups_dest_t* dest) const { cups->cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

// The queue by name, or the default destination; none when the scheduler is down, there
// is no such queue or no default, or the queue refuses jobs.
DestPtr find_destination(const CupsLibrary& cups, const std::string& queue) {
    DestPtr dest(cups.cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(),
                                       nullptr),
                 DestFree{&cups});
    if (!dest) return nullptr;
    const char* accepting =
        cups.cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    if (accepting && std::strcmp(accepting, "false") == 0) return nullptr;
    return dest;
}

constexpr const char* job_title = "ztdocs";

// A queue that asks for a password gets none: libcups would otherwise prompt on the
// terminal, across the program's screen.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

CupsPrinterPort::CupsPrinterPort(std::string queue)
    : queue_(std::move(queue)), cups_(CupsLibrary::open()) {
    if (cups_) cups_->cupsSetPasswordCB2(no_password, nullptr);
}

CupsPrinterPort::~CupsPrinterPort() {
    if (job_id_ != 0) end_document();
}

uint8_t CupsPrinterPort::status() {
    if (job_id_ != 0) return printer_ready_status;
    if (!cups_) return printer_io_error;
    return find_destination(*cups_, queue_) ? printer_ready_status : printer_io_error;
}

bool CupsPrinterPort::start_job() {
    if (!cups_) {
        if (report_.empty()) report_ = "CUPS cannot be reached: libcups could not be loaded";
        return false;
    }
    DestPtr dest = find_destination(*cups_, queue_);
    if (!dest) return false;
    destination_ = dest->name;
    // The fault prompt says only "I/O error"; the end of the document tells why.
    const auto refused = [this] {
        if (report_.empty())
            report_ = "Queue " + destination_ +
                      " would not take the job: " + cups_->cupsLastErrorString();
        return false;
    };
    const int job =
        cups_->cupsCreateJob(CUPS_HTTP_DEFAULT, destination_.c_str(), job_title, 0, nullptr);
    if (job <= 0) return refused();
    if (cups_->cupsStartDocument(CUPS_HTTP_DEFAULT, destination_.c_str(), job, job_title,
                                 CUPS_FORMAT_TEXT, 1) != HTTP_STATUS_CONTINUE) {
        refused();
        cups_->cupsCancelJob2(CUPS_HTTP_DEFAULT, destination_.c_str(), job, 0);
        return false;
    }
    job_id_ = job;
    buffer_.reserve(buffer_size);
    return true;
}

bool CupsPrinterPort::flush() {
    if (buffer_.empty()) return true;
    const http_status_t result = cups_->cupsWriteRequestData(
        CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
    buffer_.clear();
    return result == HTTP_STATUS_CONTINUE;
}

// The job's data stream broke: the bytes sent so far are lost with it, which the end of
// the document reports; the next byte starts a new job.
void CupsPrinterPort::abandon_job() {
    const std::string reason = cups_->cupsLastErrorString();
    if (report_.empty())
        report_ = "Print job " + std::to_string(job_id_) + " on " + destination_ + " failed" +
                  " (" + reason + "); what it held was not printed.";
    // Finishing the request ends the broken transfer; the job itself is then cancelled.
    cups_->cupsFinishDocument(CUPS_HTTP_DEFAULT, destination_.c_str());
    cups_->cupsCancelJob2(CUPS_HTTP_DEFAULT, destination_.c_str(), job_id_, 0);
    job_id_ = 0;
    buffer_.clear();
}

uint8_t CupsPrinterPort::print(uint8_t ch) {
    if (job_id_ == 0 && !start_job()) return printer_io_error;
    if (buffer_.size() == buffer_size && !flush()) {
        abandon_job();
        return printer_io_error;
    }
    buffer_.push_back(ch);
    return printer_ready_status;
}

std::string CupsPrinterPort::end_document() {
    if (job_id_ != 0) {
        if (!flush()) {
            abandon_job();
        } else {
            const ipp_status_t result =
                cups_->cupsFinishDocument(CUPS_HTTP_DEFAULT, destination_.c_str());
            if (result > IPP_STATUS_OK_EVENTS_COMPLETE) {
                if (report_.empty())
                    report_ = "Print job " + std::to_string(job_id_) + " on " + destination_ +
                              " was refused: " + cups_->cupsLastErrorString();
                // A refused document would leave its job waiting for data for ever.
                cups_->cupsCancelJob2(CUPS_HTTP_DEFAULT, destination_.c_str(), job_id_, 0);
            }
            job_id_ = 0;
        }
    }
    std::string report = std::move(report_);
    report_.clear();
    return report;
}

}  // namespace zt
