#include <string_view>

#include "machine/clock.h"
#include "pc/printer/printer_ports.h"

namespace zt {

namespace {

constexpr const char* text_format = "text/plain;charset=utf-8";
constexpr const char* title_prefix = "ztdocs: ";
constexpr const char* untitled = "ztdocs";
// How long one wait inside libcups lasts before the wait hook is called again.
constexpr double wait_step_seconds = 0.05;
// How long one try at connecting lasts; a try that fails sooner than half of it was
// refused, and is not tried again.
constexpr int connect_try_ms = 100;

// The bytes that stay as they are in a text job: they shape the page.
bool shapes_page(uint8_t b) {
    return b == '\r' || b == '\n' || b == '\f' || b == '\t' || b == '\b';
}

// A state reason without its severity ("media-empty-error" is "media-empty").
std::string_view reason_keyword(std::string_view reason) {
    for (const std::string_view severity : {"-error", "-warning", "-report"}) {
        if (reason.size() > severity.size() && reason.ends_with(severity))
            return reason.substr(0, reason.size() - severity.size());
    }
    return reason;
}

bool is_out_of_paper(std::string_view keyword) {
    return keyword == "media-empty" || keyword == "media-needed";
}

bool is_not_ready(std::string_view keyword) {
    return keyword == "offline" || keyword == "shutdown" || keyword == "door-open" ||
           keyword == "cover-open" || keyword == "paused";
}

// A queue that asks for a password gets none: libcups would otherwise prompt on the
// terminal, across the program's screen.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

CupsPrinterPort::CupsPrinterPort(std::string queue, CupsJobFormat format, PrinterWaitHook waiting,
                                 std::string library)
    : queue_(std::move(queue)),
      format_(format),
      waiting_(std::move(waiting)),
      library_name_(std::move(library)),
      glyphs_(GlyphTable::utf8()),
      title_(untitled) {}

CupsPrinterPort::~CupsPrinterPort() {
    if (job_id_ != 0) end_document();
    if (cups_ && status_http_) cups_->close(status_http_);
}

bool CupsPrinterPort::load_library() {
    if (!load_tried_) {
        load_tried_ = true;
        cups_ = CupsLibrary::load(library_name_.c_str(), load_error_);
        if (cups_) cups_->set_password_cb(no_password, nullptr);
    }
    return cups_ != nullptr;
}

std::string CupsPrinterPort::printer_name() const {
    if (!destination_.empty()) return destination_;
    return queue_.empty() ? "cups" : queue_;
}

uint8_t CupsPrinterPort::fault(uint8_t status, const std::string& reason) {
    last_fault_ = printer_name() + ": " + reason;
    return status;
}

uint8_t CupsPrinterPort::no_answer() {
    return fault(printer_io_error, "the print scheduler at " + server_name() +
                                       " did not answer within " +
                                       std::to_string(answer_timeout_ms / 1000) + " s");
}

std::string CupsPrinterPort::server_name() const {
    const std::string server = cups_->server();
    if (server.empty() || server.front() == '/') return server;
    return server + ":" + std::to_string(cups_->port());
}

std::string CupsPrinterPort::last_error_text() const {
    const char* text = cups_->last_error_string();
    return text ? text : "";
}

void CupsPrinterPort::start_wait() {
    wait_deadline_ms_ = monotonic_milliseconds() + answer_timeout_ms;
    wait_timed_out_ = false;
}

int CupsPrinterPort::keep_waiting(http_t*, void* data) {
    auto& port = *static_cast<CupsPrinterPort*>(data);
    if (port.waiting_) port.waiting_();
    if (monotonic_milliseconds() < port.wait_deadline_ms_) return 1;
    port.wait_timed_out_ = true;
    return 0;
}

// A connection to the scheduler whose reads and writes call keep_waiting between steps;
// nothing, with the fault noted, when the scheduler cannot be reached in time.
http_t* CupsPrinterPort::connect() {
    for (;;) {
        const int64_t started = monotonic_milliseconds();
        http_t* http = cups_->connect(cups_->server(), cups_->port(), nullptr, AF_UNSPEC,
                                      cups_->encryption(), 1, connect_try_ms, nullptr);
        if (http != nullptr) {
            cups_->set_timeout(http, wait_step_seconds, keep_waiting, this);
            return http;
        }
        const int64_t now = monotonic_milliseconds();
        // A refused connection fails at once (libcups tells it as "Host is down", whatever
        // the cause); one that goes unanswered uses up its try.
        if (now - started < connect_try_ms / 2) {
            fault(printer_io_error, "no print scheduler is listening at " + server_name());
            return nullptr;
        }
        if (now >= wait_deadline_ms_) {
            no_answer();
            return nullptr;
        }
        if (waiting_) waiting_();
    }
}

uint8_t CupsPrinterPort::read_state() {
    if (!load_library()) return fault(printer_io_error, "libcups cannot be loaded: " + load_error_);
    // One reading, connection and all, is bounded by one wait.
    start_wait();
    const bool reused = status_http_ != nullptr;
    const uint8_t status = ask_state();
    // A connection kept from before may have been closed by a scheduler that has gone or
    // restarted since: a fresh one tells which.
    if (reused && status_http_ == nullptr && !wait_timed_out_) {
        start_wait();
        return ask_state();
    }
    return status;
}

uint8_t CupsPrinterPort::ask_state() {
    if (status_http_ == nullptr && (status_http_ = connect()) == nullptr) return printer_io_error;
    const auto lost = [this] {
        cups_->close(status_http_);
        status_http_ = nullptr;
    };
    const auto timed_out = [this] {
        // The connection is left in the middle of a request: the next reading starts anew.
        cups_->close(status_http_);
        status_http_ = nullptr;
        return no_answer();
    };

    if (destination_.empty()) {
        if (queue_.empty()) {
            const char* name = cups_->get_default(status_http_);
            if (wait_timed_out_) return timed_out();
            if (name == nullptr && cups_->last_error() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
                lost();
            if (name == nullptr || *name == '\0') {
                const std::string why = last_error_text();
                return fault(printer_io_error,
                             !why.empty() && cups_->last_error() > IPP_STATUS_OK_EVENTS_COMPLETE
                                 ? why
                                 : "no default destination");
            }
            // A default from the user's options may name an instance: the queue is before it.
            destination_ = std::string(name).substr(0, std::string_view(name).find('/'));
        } else {
            destination_ = queue_;
        }
    }

    char uri[1024];
    cups_->assemble_uri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                        cups_->port(), "/printers/%s", destination_.c_str());
    ipp_t* request = cups_->new_request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups_->add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups_->add_string(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups_->user());
    static constexpr const char* wanted[] = {"printer-state", "printer-state-reasons",
                                             "printer-is-accepting-jobs", "printer-state-message"};
    cups_->add_strings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_t* response = cups_->do_request(status_http_, request, "/");
    if (wait_timed_out_) {
        if (response) cups_->delete_ipp(response);
        return timed_out();
    }
    if (response == nullptr || cups_->last_error() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (response) cups_->delete_ipp(response);
        if (response == nullptr) lost();
        const std::string why = last_error_text();
        return fault(printer_io_error, why.empty() ? "the print scheduler refused the request" : why);
    }

    uint8_t status = printer_ready_status;
    std::string reason;
    const auto add = [&reason](const std::string& what) {
        reason += (reason.empty() ? "" : "; ") + what;
    };
    bool stopped = false;
    if (ipp_attribute_t* state = cups_->find_attribute(response, "printer-state", IPP_TAG_ENUM);
        state && cups_->get_integer(state, 0) == IPP_PSTATE_STOPPED) {
        stopped = true;
        status |= printer_io_error;
        add("the queue is stopped");
    }
    if (ipp_attribute_t* accepting =
            cups_->find_attribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        accepting && !cups_->get_boolean(accepting, 0)) {
        status |= printer_io_error;
        add("the queue is not accepting jobs");
    }
    if (ipp_attribute_t* reasons =
            cups_->find_attribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < cups_->get_count(reasons); ++i) {
            const char* text = cups_->get_string(reasons, i, nullptr);
            const std::string_view keyword = reason_keyword(text ? text : "");
            if (is_out_of_paper(keyword)) {
                status |= printer_out_of_paper;
                add(std::string("out of paper (") + text + ")");
            } else if (is_not_ready(keyword)) {
                status |= printer_io_error;
                // A stopped queue is paused as well: once said is enough.
                if (!(stopped && keyword == "paused")) add(std::string("the printer reports ") + text);
            }
        }
    }
    if (ipp_attribute_t* message =
            cups_->find_attribute(response, "printer-state-message", IPP_TAG_TEXT)) {
        const char* text = cups_->get_string(message, 0, nullptr);
        if (!reason.empty() && text && *text) reason += std::string(": ") + text;
    }
    cups_->delete_ipp(response);
    if (status & printer_fault_mask) return fault(status, reason);
    return status;
}

uint8_t CupsPrinterPort::current_status() {
    const int64_t now = monotonic_milliseconds();
    if (ready_cached_ && now - ready_at_ms_ < status_interval_ms) return printer_ready_status;
    const uint8_t status = read_state();
    // Only a ready answer is kept: after a fault the next reading comes at the user's key.
    ready_cached_ = (status & printer_fault_mask) == 0;
    ready_at_ms_ = now;
    return status;
}

void CupsPrinterPort::begin_document(const std::string& name) { title_ = title_prefix + name; }

uint8_t CupsPrinterPort::status() {
    ready_cached_ = false;
    return current_status();
}

bool CupsPrinterPort::start_job() {
    start_wait();
    if ((job_http_ = connect()) == nullptr) return false;
    const auto refused = [this](const std::string& what) {
        fault(printer_io_error, what + ": " + last_error_text());
        return false;
    };
    const int job = cups_->create_job(job_http_, destination_.c_str(), title_.c_str(), 0, nullptr);
    if (job <= 0) {
        close_job_connection();
        return refused("the queue would not take the job");
    }
    const char* format = format_ == CupsJobFormat::text ? text_format : CUPS_FORMAT_RAW;
    start_wait();
    if (cups_->start_document(job_http_, destination_.c_str(), job, title_.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
        refused("the queue would not take the document");
        close_job_connection();
        start_wait();
        if (status_http_) cups_->cancel_job(status_http_, destination_.c_str(), job, 0);
        return false;
    }
    job_id_ = job;
    buffer_.reserve(buffer_size + 4);
    return true;
}

void CupsPrinterPort::close_job_connection() {
    if (job_http_) cups_->close(job_http_);
    job_http_ = nullptr;
}

bool CupsPrinterPort::flush() {
    if (buffer_.empty()) return true;
    start_wait();
    const http_status_t result =
        cups_->write_request_data(job_http_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return result == HTTP_STATUS_CONTINUE && !wait_timed_out_;
}

// The job's data stream broke: the bytes sent so far are lost with it, which the fault's
// account says; the next byte starts a new job.
void CupsPrinterPort::abandon_job() {
    const std::string why = wait_timed_out_ ? "the print scheduler stopped answering"
                                            : last_error_text();
    fault(printer_io_error,
          "job " + std::to_string(job_id_) + " failed (" + why + "); what it held was not printed");
    close_job_connection();
    start_wait();
    if (status_http_) cups_->cancel_job(status_http_, destination_.c_str(), job_id_, 0);
    job_id_ = 0;
    buffer_.clear();
}

uint8_t CupsPrinterPort::print(uint8_t ch) {
    const uint8_t status = current_status();
    if (status & printer_fault_mask) return status;
    if (job_id_ == 0 && !start_job()) return printer_io_error;
    if (format_ == CupsJobFormat::raw || shapes_page(ch)) {
        buffer_.push_back(static_cast<char>(ch));
    } else {
        buffer_ += glyphs_.bytes(ch);
    }
    if (buffer_.size() >= buffer_size && !flush()) {
        abandon_job();
        return printer_io_error;
    }
    return printer_ready_status;
}

void CupsPrinterPort::end_document() {
    if (job_id_ != 0) {
        if (!flush()) {
            abandon_job();
        } else {
            start_wait();
            const ipp_status_t result = cups_->finish_document(job_http_, destination_.c_str());
            if (wait_timed_out_ || result > IPP_STATUS_OK_EVENTS_COMPLETE) {
                fault(printer_io_error, "job " + std::to_string(job_id_) + " was refused: " +
                                            (wait_timed_out_ ? "the print scheduler stopped answering"
                                                             : last_error_text()));
                close_job_connection();
                // A refused document would leave its job waiting for data for ever.
                start_wait();
                if (status_http_) cups_->cancel_job(status_http_, destination_.c_str(), job_id_, 0);
            }
            close_job_connection();
            job_id_ = 0;
        }
    }
    title_ = untitled;
    ready_cached_ = false;
    // The default destination is looked up afresh for the next document.
    if (queue_.empty()) destination_.clear();
}

}  // namespace zt
