#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "machine/clock.h"
#include "printer/cups/code_page_glyphs.h"
#include "printer/printer_ports.h"

namespace zt {

namespace {

constexpr const char* text_format = "text/plain;charset=utf-8";
constexpr const char* title_prefix = "ztdocs: ";
constexpr const char* untitled = "ztdocs";
// How long one wait inside libcups lasts before the wait hook is called again.
constexpr double wait_step_seconds = 0.05;
// The longest step of the port's own pauses between readings of a job.
constexpr int64_t pause_step_ms = 50;
// How long one try at connecting lasts; a try that fails sooner than half of it was
// refused, and is not tried again.
constexpr int connect_try_ms = 100;

// The bytes that stay as they are in a text job: they shape the page.
bool shapes_page(uint8_t b) {
    return b == '\r' || b == '\n' || b == '\f' || b == '\t' || b == '\b';
}

// The other control bytes and DEL show on the screen as glyphs that no printer's code page
// has (a text filter that cannot convert one drops the whole job): on paper they are blanks.
bool has_no_glyph_on_paper(uint8_t b) { return b < 0x20 || b == 0x7F; }

constexpr std::string_view paper_blank = " ";

// A scheduler named by a path listens on a local socket: it has no port, and no name to
// look up (nor has a scheduler not named at all).
bool on_local_socket(const std::string& server) { return server.empty() || server.front() == '/'; }

// A queue that asks for a password gets none: libcups would otherwise prompt on the
// terminal, across the program's screen.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

CupsPrinterPort::CupsPrinterPort(std::string queue, CupsJobFormat format, PrinterWaitHook waiting,
                                 std::string library, PrinterStopCheck stopping)
    : queue_(std::move(queue)),
      format_(format),
      waiting_(std::move(waiting)),
      stopping_(std::move(stopping)),
      // On the way out a further signal must not cut the cancel of the job short.
      watch_([this] { return !ending_.load() && stopping_ && stopping_(); }),
      library_name_(std::move(library)),
      glyphs_(GlyphTable::utf8()),
      title_(untitled) {
    const std::size_t slash = queue_.find('/');
    wanted_queue_ = queue_.substr(0, slash);
    if (slash != std::string::npos) wanted_instance_ = queue_.substr(slash + 1);
}

CupsPrinterPort::~CupsPrinterPort() {
    // A document cut off by the end of the program is not to print half.
    if (job_id_ != 0 || uncanceled_job_id_ != 0) abandon_document();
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
    if (!destination_.empty()) return instance_.empty() ? destination_ : destination_ + "/" + instance_;
    return queue_.empty() ? "cups" : queue_;
}

uint8_t CupsPrinterPort::fault(uint8_t status, const std::string& reason) {
    last_fault_ = printer_name() + ": " + reason;
    return status;
}

uint8_t CupsPrinterPort::no_answer() {
    // Cut short because the program is ending: the scheduler is not to blame.
    if (wait_stopped_) return printer_io_error;
    return fault(printer_io_error, "the print scheduler at " + server_name() +
                                       " did not answer within " +
                                       std::to_string(answer_timeout_ms / 1000) + " s");
}

std::string CupsPrinterPort::server_name() const {
    const std::string server = cups_->server();
    if (on_local_socket(server)) return server;
    return server + ":" + std::to_string(cups_->port());
}

std::string CupsPrinterPort::last_error_text() const {
    const char* text = cups_->last_error_string();
    return text ? text : "";
}

std::string CupsPrinterPort::failure_of(http_t* http, std::string_view fallback) const {
    const std::string text = last_error_text();
    RequestOutcome outcome;
    outcome.ipp_status = cups_->last_error();
    outcome.text = text;
    if (http) {
        const http_status_t status = cups_->get_http_status(http);
        outcome.http_status = status;
        if (status > HTTP_STATUS_NONE) {
            const char* status_text = cups_->http_status_text(status);
            outcome.http_status_text = status_text ? status_text : "";
        }
        const char* type = cups_->get_field(http, HTTP_FIELD_CONTENT_TYPE);
        outcome.content_type = type ? type : "";
    }
    return request_failure(outcome, fallback);
}

void CupsPrinterPort::start_wait() {
    wait_deadline_ms_ = monotonic_milliseconds() + answer_timeout_ms;
    wait_timed_out_ = false;
    wait_stopped_ = false;
}

int CupsPrinterPort::keep_waiting(http_t*, void* data) {
    auto& port = *static_cast<CupsPrinterPort*>(data);
    port.call_wait_hook();
    if (monotonic_milliseconds() < port.wait_deadline_ms_) return 1;
    port.wait_timed_out_ = true;
    return 0;
}

void CupsPrinterPort::call_wait_hook() {
    if (waiting_ && !ending_.load()) waiting_();
}

template <typename Call>
auto CupsPrinterPort::watched(http_t* http, Call call) -> decltype(call()) {
    watch_.arm(cups_->get_fd(http), wait_deadline_ms_);
    auto result = call();
    const ConnectionWatch::Outcome outcome = watch_.disarm();
    if (outcome != ConnectionWatch::Outcome::none) wait_timed_out_ = true;
    if (outcome == ConnectionWatch::Outcome::stopping) wait_stopped_ = true;
    return result;
}

void CupsPrinterPort::pause(int64_t ms) {
    const int64_t end = monotonic_milliseconds() + ms;
    for (int64_t left = ms; left > 0; left = end - monotonic_milliseconds()) {
        const int64_t step = std::min(left, pause_step_ms);
        const timespec rest{0, static_cast<long>(step * 1000000)};
        nanosleep(&rest, nullptr);
        call_wait_hook();
    }
}

// A connection to the scheduler whose reads and writes call keep_waiting between steps;
// nothing, with the fault noted, when the scheduler cannot be reached in time. The server's
// name is looked up here, within a time of its own, and libcups is given its addresses: its
// own lookup could not be given up.
http_t* CupsPrinterPort::connect() {
    const std::string server = cups_->server();
    if (addresses_.empty() && !on_local_socket(server)) {
        const int64_t started = monotonic_milliseconds();
        // On the way out, only what is left of the cancel's time.
        const int64_t timeout =
            ending_ ? std::max<int64_t>(wait_deadline_ms_ - started, 0) : lookup_timeout_ms;
        ServerLookup lookup =
            lookups_.look_up(server, cups_->port(), timeout, [this] { call_wait_hook(); });
        if (lookup.addresses.empty()) {
            fault(printer_io_error,
                  lookup.timed_out ? "the print server's name " + server +
                                         " could not be looked up within " +
                                         std::to_string(lookup_timeout_ms / 1000) + " s"
                                   : "the print server's name " + server +
                                         " could not be looked up: " + lookup.failure);
            return nullptr;
        }
        addresses_ = std::move(lookup.addresses);
        // The lookup has a time of its own: the request's begins after it.
        if (!ending_) wait_deadline_ms_ += monotonic_milliseconds() - started;
    }
    for (;;) {
        const int64_t started = monotonic_milliseconds();
        http_t* http = cups_->connect(server.c_str(), cups_->port(), addresses_.get(), AF_UNSPEC,
                                      cups_->encryption(), 1, connect_try_ms, nullptr);
        if (http != nullptr) {
            cups_->set_timeout(http, wait_step_seconds, keep_waiting, this);
            return http;
        }
        const int64_t now = monotonic_milliseconds();
        // A refused connection fails at once (libcups tells it as "Host is down", whatever
        // the cause); one that goes unanswered uses up its try.
        const bool refused = now - started < connect_try_ms / 2;
        if (refused || now >= wait_deadline_ms_) {
            // The name may stand for other addresses by the next try.
            addresses_ = ServerAddresses();
            if (refused) {
                fault(printer_io_error, "no print scheduler is listening at " + server_name());
            } else {
                no_answer();
            }
            return nullptr;
        }
        call_wait_hook();
    }
}

bool CupsPrinterPort::have_status_connection() {
    if (status_http_ == nullptr) status_http_ = connect();
    return status_http_ != nullptr;
}

void CupsPrinterPort::drop_status_connection() {
    if (status_http_) cups_->close(status_http_);
    status_http_ = nullptr;
}

template <typename Ask>
auto CupsPrinterPort::asked_afresh(Ask ask) -> decltype(ask()) {
    start_wait();
    const bool reused = status_http_ != nullptr;
    auto answer = ask();
    // A connection kept from before may have been closed by a scheduler that has gone or
    // restarted since: a fresh one tells which.
    if (!answer && reused && status_http_ == nullptr && !wait_timed_out_) {
        start_wait();
        answer = ask();
    }
    return answer;
}

bool CupsPrinterPort::resolve_destination() {
    if (resolved_) return true;
    const char* name = wanted_queue_.empty() ? nullptr : wanted_queue_.c_str();
    const char* instance = wanted_instance_.empty() ? nullptr : wanted_instance_.c_str();
    cups_dest_t* dest = watched(status_http_, [&] {
        return cups_->get_named_dest(status_http_, name, instance);
    });
    if (wait_timed_out_) {
        if (dest) cups_->free_dests(1, dest);
        // The connection is left in the middle of a request: the next reading starts anew.
        drop_status_connection();
        no_answer();
        return false;
    }
    if (dest == nullptr) {
        const ipp_status_t status = cups_->last_error();
        const std::string why = failure_of(status_http_, "");
        // A connection kept from before may have been closed meanwhile.
        if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
            cups_->get_http_status(status_http_) == HTTP_STATUS_ERROR)
            drop_status_connection();
        if (name == nullptr) {
            fault(printer_io_error, status > IPP_STATUS_OK_EVENTS_COMPLETE && !why.empty()
                                        ? why
                                        : "no default destination");
        } else if (status > IPP_STATUS_OK_EVENTS_COMPLETE && !why.empty()) {
            fault(printer_io_error, why);
        } else {
            fault(printer_io_error, "the printer or class does not exist");
        }
        return false;
    }
    take_destination(*dest);
    // A printer that CUPS knows only from the network gets a temporary queue of the
    // scheduler when its details are first asked for, as a job to it would make one.
    std::string_view queue_uri;
    for (int i = 0; i < dest->num_options; ++i)
        if (std::string_view(dest->options[i].name) == "printer-uri-supported")
            queue_uri = dest->options[i].value;
    if (queue_uri.find("/printers/") == std::string_view::npos &&
        queue_uri.find("/classes/") == std::string_view::npos) {
        if (cups_dinfo_t* info = watched(status_http_, [&] {
                return cups_->copy_dest_info(status_http_, dest);
            }))
            cups_->free_dest_info(info);
    }
    cups_->free_dests(1, dest);
    resolved_ = true;
    if (format_ == CupsJobFormat::text) read_code_page();
    return true;
}

void CupsPrinterPort::take_destination(const cups_dest_t& dest) {
    destination_ = dest.name;
    instance_ = dest.instance ? dest.instance : "";
    job_options_.clear();
    for (int i = 0; i < dest.num_options; ++i) {
        const std::string_view name = dest.options[i].name;
        // What the scheduler says of its printer comes among the options: not the job's.
        if (name.starts_with("printer-") || name.starts_with("marker-") || name == "device-uri" ||
            name == "auth-info-required")
            continue;
        // The text filters lay the page out with the program's own.
        if (format_ == CupsJobFormat::text && (name == "cpi" || name == "lpi")) continue;
        job_options_.emplace_back(name, dest.options[i].value);
    }
    if (format_ == CupsJobFormat::text) {
        job_options_.emplace_back("cpi", text_characters_per_inch);
        job_options_.emplace_back("lpi", text_lines_per_inch);
    }
}

// The code page of a text-only printer is its driver's PrinterEncoding: the job's option
// (the user's or the system's lpoptions), else the default in the queue's PPD. A queue
// without that option (a PDF or PostScript printer, whose filter draws every glyph) is
// sent every glyph.
void CupsPrinterPort::read_code_page() {
    glyphs_ = GlyphTable::utf8();
    forms_own_pages_ = false;
    std::string code_page;
    for (const auto& [name, value] : job_options_)
        if (name == code_page_option) code_page = value;
    if (code_page.empty()) {
        const int fd = memfd_create("ztdocs-ppd", MFD_CLOEXEC);
        if (fd < 0) return;
        const std::string resource = "/printers/" + destination_ + ".ppd";
        const http_status_t got = watched(status_http_, [&] {
            return cups_->get_fd_resource(status_http_, resource.c_str(), fd);
        });
        std::string ppd;
        if (got == HTTP_STATUS_OK && !wait_timed_out_) {
            char chunk[8192];
            lseek(fd, 0, SEEK_SET);
            for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) ppd.append(chunk, n);
        }
        close(fd);
        if (wait_timed_out_) {
            drop_status_connection();
            return;
        }
        code_page = ppd_default_choice(ppd, code_page_option);
    }
    if (!code_page.empty()) glyphs_ = glyphs_for_code_page(code_page);
    // A text-only printer's filter lays the text out on the printer's own form (its lines
    // per page and margins, 66 lines with 2 at the top and bottom as it comes): a form feed
    // every 66 lines would leave a sheet of 4 lines after each page.
    forms_own_pages_ = !code_page.empty();
}

std::string CupsPrinterPort::printer_uri() const {
    char uri[1024];
    cups_->assemble_uri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                        cups_->port(), "/printers/%s", destination_.c_str());
    return uri;
}

ipp_t* CupsPrinterPort::send_request(ipp_t* request) {
    cups_->add_string(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups_->user());
    ipp_t* response =
        watched(status_http_, [&] { return cups_->do_request(status_http_, request, "/"); });
    if (wait_timed_out_) {
        if (response) cups_->delete_ipp(response);
        drop_status_connection();
        no_answer();
        return nullptr;
    }
    if (response == nullptr || cups_->last_error() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (response) cups_->delete_ipp(response);
        const std::string why = failure_of(status_http_, "the print scheduler refused the request");
        if (response == nullptr) drop_status_connection();
        fault(printer_io_error, why);
        return nullptr;
    }
    return response;
}

std::vector<std::string> CupsPrinterPort::strings_of(ipp_t* response, const char* name) const {
    std::vector<std::string> values;
    if (ipp_attribute_t* attribute = cups_->find_attribute(response, name, IPP_TAG_ZERO)) {
        for (int i = 0; i < cups_->get_count(attribute); ++i) {
            const char* text = cups_->get_string(attribute, i, nullptr);
            if (text && *text) values.emplace_back(text);
        }
    }
    return values;
}

std::string CupsPrinterPort::string_of(ipp_t* response, const char* name) const {
    std::vector<std::string> values = strings_of(response, name);
    return values.empty() ? "" : std::move(values.front());
}

CupsQueueState CupsPrinterPort::queue_state_of(ipp_t* response) const {
    CupsQueueState queue;
    if (ipp_attribute_t* state = cups_->find_attribute(response, "printer-state", IPP_TAG_ENUM))
        queue.stopped = cups_->get_integer(state, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t* accepting =
            cups_->find_attribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        queue.accepting = cups_->get_boolean(accepting, 0) != 0;
    queue.reasons = strings_of(response, "printer-state-reasons");
    queue.message = string_of(response, "printer-state-message");
    queue.device_uri = string_of(response, "device-uri");
    return queue;
}

ipp_t* CupsPrinterPort::request_attributes(ipp_op_t operation,
                                           std::span<const char* const> wanted) {
    ipp_t* request = cups_->new_request(operation);
    cups_->add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                      printer_uri().c_str());
    if (operation == IPP_OP_GET_JOB_ATTRIBUTES)
        cups_->add_integer(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id_);
    cups_->add_strings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(wanted.size()), nullptr, wanted.data());
    return send_request(request);
}

std::optional<CupsQueueState> CupsPrinterPort::request_queue_state() {
    if (!have_status_connection() || !resolve_destination()) return std::nullopt;
    static constexpr const char* wanted[] = {"printer-state", "printer-state-reasons",
                                             "printer-is-accepting-jobs", "printer-state-message",
                                             "device-uri"};
    ipp_t* response = request_attributes(IPP_OP_GET_PRINTER_ATTRIBUTES, wanted);
    if (response == nullptr) return std::nullopt;
    CupsQueueState queue = queue_state_of(response);
    cups_->delete_ipp(response);
    return queue;
}

CupsJobState CupsPrinterPort::job_state_of(ipp_t* response) const {
    CupsJobState job;
    job.id = job_id_;
    const auto integer = [&](const char* name, int& value) {
        if (ipp_attribute_t* a = cups_->find_attribute(response, name, IPP_TAG_ZERO))
            value = cups_->get_integer(a, 0);
    };
    integer("job-state", job.state);
    integer("job-impressions-completed", job.impressions);
    integer("job-media-sheets-completed", job.sheets);
    job.reasons = strings_of(response, "job-state-reasons");
    job.printer_reasons = strings_of(response, "job-printer-state-reasons");
    job.printer_message = string_of(response, "job-printer-state-message");
    job.hold_until = string_of(response, "job-hold-until");
    return job;
}

std::optional<CupsJobState> CupsPrinterPort::request_job_state() {
    if (!have_status_connection()) return std::nullopt;
    static constexpr const char* wanted[] = {
        "job-state",          "job-state-reasons",         "job-printer-state-reasons",
        "job-printer-state-message", "job-impressions-completed", "job-media-sheets-completed",
        "job-hold-until"};
    ipp_t* response = request_attributes(IPP_OP_GET_JOB_ATTRIBUTES, wanted);
    if (response == nullptr) return std::nullopt;
    CupsJobState job = job_state_of(response);
    cups_->delete_ipp(response);
    return job;
}

uint8_t CupsPrinterPort::read_state() {
    if (!load_library()) return fault(printer_io_error, "libcups cannot be loaded: " + load_error_);
    const std::optional<CupsQueueState> queue = asked_afresh([this] { return request_queue_state(); });
    if (!queue) return printer_io_error;
    const PrinterAccount account = queue_account(*queue);
    if (account.faults) return fault(printer_ready_status | account.faults, account.reason);
    return printer_ready_status;
}

bool CupsPrinterPort::ready_fresh(int64_t now) const {
    return ready_cached_ && now - ready_at_ms_ < status_interval_ms;
}

uint8_t CupsPrinterPort::current_status() {
    // Asked for every byte sent: the coarse clock is fine enough for the interval.
    const int64_t now = coarse_monotonic_milliseconds();
    if (ready_fresh(now)) return printer_ready_status;
    const uint8_t status = read_state();
    // Only a ready answer is kept: after a fault the next reading comes at the user's key.
    ready_cached_ = (status & printer_fault_mask) == 0;
    ready_at_ms_ = now;
    return status;
}

void CupsPrinterPort::begin_document(const std::string& name) {
    title_ = title_prefix + name;
    fault_before_document_ = last_fault_;
}

uint8_t CupsPrinterPort::status() {
    ready_cached_ = false;
    return current_status();
}

bool CupsPrinterPort::open_job() {
    // What is left of a job that broke off goes before its document goes again.
    cancel_uncanceled_job();
    if (!copy_.failure().empty()) {
        fault(printer_io_error, "the document cannot be sent again whole: " + copy_.failure());
        return false;
    }
    start_wait();
    if ((job_http_ = connect()) == nullptr) return false;
    std::vector<cups_option_t> options;
    for (auto& [name, value] : job_options_) options.push_back({name.data(), value.data()});
    const bool text = format_ == CupsJobFormat::text;
    const int job = watched(job_http_, [&] {
        return cups_->create_job(job_http_, destination_.c_str(), title_.c_str(),
                                 static_cast<int>(options.size()), options.data());
    });
    if (job <= 0) {
        fault(printer_io_error, "the queue would not take the job: " +
                                    (wait_timed_out_ ? std::string("the print scheduler stopped answering")
                                                     : failure_of(job_http_, "")));
        close_job_connection();
        return false;
    }
    job_id_ = job;
    last_job_state_.reset();
    settled_since_ms_ = -1;
    start_wait();
    if (watched(job_http_, [&] {
            return cups_->start_document(job_http_, destination_.c_str(), job, title_.c_str(),
                                         text ? text_format : CUPS_FORMAT_RAW, 1);
        }) != HTTP_STATUS_CONTINUE) {
        fault(printer_io_error, "the queue would not take the document: " + job_call_failure());
        cancel_job();
        return false;
    }
    buffer_.reserve(buffer_size);
    // The document so far, when a job before this one broke off or was lost.
    if (!copy_.replay([this](std::string_view bytes) { return write_to_job(bytes); })) {
        if (!copy_.failure().empty()) {
            fault(printer_io_error, "the document cannot be sent again whole: " + copy_.failure());
            cancel_job();
        } else {
            break_job();
        }
        return false;
    }
    return true;
}

bool CupsPrinterPort::write_to_job(std::string_view bytes) {
    start_wait();
    const http_status_t result = watched(job_http_, [&] {
        return cups_->write_request_data(job_http_, bytes.data(), bytes.size());
    });
    return result == HTTP_STATUS_CONTINUE && !wait_timed_out_;
}

bool CupsPrinterPort::flush() {
    if (buffer_.empty()) return true;
    copy_.append(buffer_);
    const bool written = write_to_job(buffer_);
    buffer_.clear();
    return written;
}

void CupsPrinterPort::close_job_connection() {
    if (job_http_) cups_->close(job_http_);
    job_http_ = nullptr;
}

void CupsPrinterPort::cancel_job() {
    close_job_connection();
    const int job = job_id_;
    job_id_ = 0;
    if (!cancel(job)) uncanceled_job_id_ = job;
}

bool CupsPrinterPort::cancel(int job) {
    return asked_afresh([this, job] {
        if (!have_status_connection()) return false;
        const ipp_status_t result = watched(status_http_, [&] {
            return cups_->cancel_job(status_http_, destination_.c_str(), job, 0);
        });
        // A job that has ended already is as good as canceled.
        if (result <= IPP_STATUS_OK_EVENTS_COMPLETE || result == IPP_STATUS_ERROR_NOT_POSSIBLE ||
            result == IPP_STATUS_ERROR_NOT_FOUND)
            return true;
        // The connection may have died with a scheduler that restarted: a fresh one is tried.
        drop_status_connection();
        return false;
    });
}

void CupsPrinterPort::cancel_uncanceled_job() {
    if (uncanceled_job_id_ != 0 && cancel(uncanceled_job_id_)) uncanceled_job_id_ = 0;
}

std::string CupsPrinterPort::job_call_failure() const {
    return wait_timed_out_ ? "the print scheduler stopped answering" : failure_of(job_http_, "");
}

void CupsPrinterPort::break_job() {
    // Cut off by the program's end, the job was not the scheduler's fault.
    if (!wait_stopped_) {
        fault(printer_io_error, "job " + std::to_string(job_id_) + " broke off (" +
                                    job_call_failure() +
                                    "); it is canceled, and the next try sends the whole document");
    }
    cancel_job();
}

bool CupsPrinterPort::close_job_document() {
    if (!flush()) {
        break_job();
        return false;
    }
    start_wait();
    const ipp_status_t result =
        watched(job_http_, [this] { return cups_->finish_document(job_http_, destination_.c_str()); });
    if (wait_timed_out_ || result > IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (!wait_stopped_) {
            fault(printer_io_error,
                  "job " + std::to_string(job_id_) + " was refused: " + job_call_failure());
        }
        // A refused document would leave its job waiting for data for ever.
        cancel_job();
        return false;
    }
    close_job_connection();
    return true;
}

uint8_t CupsPrinterPort::print(uint8_t ch) {
    const uint8_t status = current_status();
    if (status & printer_fault_mask) return status;
    if (job_id_ == 0 && !open_job()) return printer_io_error;
    const bool text = format_ == CupsJobFormat::text;
    const std::string_view bytes = !text || shapes_page(ch)
                                       ? std::string_view(reinterpret_cast<const char*>(&ch), 1)
                                   : has_no_glyph_on_paper(ch) ? paper_blank
                                                               : std::string_view(glyphs_.bytes(ch));
    const bool paged = text && !forms_own_pages_;
    const bool form_feed = paged && pages_.form_feed_before(ch);
    // The byte is taken only once the bytes before it are on their way: a retry sends it
    // again.
    if (buffer_.size() + bytes.size() + 1 > buffer_size && !flush()) {
        break_job();
        return printer_io_error;
    }
    if (form_feed) buffer_ += '\f';
    buffer_ += bytes;
    if (paged) pages_.took(ch, form_feed);
    return printer_ready_status;
}

PrintRun CupsPrinterPort::print_run(std::span<const uint8_t> bytes) {
    // The buffer is written out where print writes it out: when a byte and a form feed no
    // longer fit.
    const std::size_t room =
        buffer_.size() + 2 <= buffer_size ? buffer_size - 1 - buffer_.size() : 0;
    if (format_ != CupsJobFormat::raw || job_id_ == 0 || room == 0 ||
        !ready_fresh(coarse_monotonic_milliseconds())) {
        return PrinterPort::print_run(bytes);
    }
    PrintRun run;
    run.taken = std::min(bytes.size(), room);
    buffer_.append(reinterpret_cast<const char*>(bytes.data()), run.taken);
    return run;
}

uint8_t CupsPrinterPort::follow_job() {
    const int64_t started = monotonic_milliseconds();
    // After a fault the user has pressed a key: the printer gets the time that it takes to
    // tell that it is ready again before the fault counts again.
    const bool after_fault = fault_at_last_end_;
    bool moved = false;
    for (;;) {
        const std::optional<CupsQueueState> queue =
            asked_afresh([this] { return request_queue_state(); });
        if (!queue) return printer_io_error;
        const std::optional<CupsJobState> job = asked_afresh([this] { return request_job_state(); });
        if (!job) {
            // A scheduler that restarted may have lost the job: it is sent again.
            if (cups_->last_error() == IPP_STATUS_ERROR_NOT_FOUND) job_id_ = 0;
            return printer_io_error;
        }
        const int64_t now = monotonic_milliseconds();
        const bool window_over = now - started >= take_timeout_ms;
        moved = moved || (last_job_state_ && job->moved_on_from(*last_job_state_));
        last_job_state_ = job;

        const JobAccount account = job_account(*job, *queue);
        switch (account.stage) {
            case JobStage::printed:
                return printer_ready_status;
            case JobStage::lost:
                job_id_ = 0;
                return fault(printer_io_error, account.reason);
            case JobStage::out_of_paper:
            case JobStage::not_ready:
                settled_since_ms_ = -1;
                if (!after_fault || window_over) {
                    const uint8_t bit = account.stage == JobStage::out_of_paper ? printer_out_of_paper
                                                                                 : printer_io_error;
                    return fault(printer_ready_status | bit, account.reason);
                }
                break;
            case JobStage::taken:
                if (settled_since_ms_ < 0) settled_since_ms_ = now;
                if (now - settled_since_ms_ >= settle_ms) return printer_ready_status;
                break;
            case JobStage::waiting:
                settled_since_ms_ = -1;
                break;
        }
        if (window_over) {
            if (moved) return printer_busy_status;
            return fault(printer_timed_out, account.reason);
        }
        // A job that prints at once is seen at once: the pauses start short and grow with
        // the time the job has been followed, up to the interval.
        pause(std::clamp<int64_t>((now - started) / 4, first_follow_pause_ms, status_interval_ms));
    }
}

uint8_t CupsPrinterPort::end_document() {
    // Nothing was printed: no job.
    if (job_id_ == 0 && copy_.empty() && buffer_.empty()) {
        forget_document();
        return printer_ready_status;
    }
    if (job_id_ == 0 && !open_job()) return printer_io_error;
    if (job_http_ != nullptr && !close_job_document()) return printer_io_error;
    const uint8_t status = follow_job();
    fault_at_last_end_ = (status & printer_fault_mask) != 0;
    if ((status & printer_fault_mask) == 0 && (status & printer_not_busy)) {
        // This try printed: why an earlier one of the same document failed is past.
        last_fault_ = fault_before_document_;
        forget_document();
    }
    return status;
}

void CupsPrinterPort::abandon_document() {
    if (job_id_ != 0) cancel_job();
    cancel_uncanceled_job();
    forget_document();
}

void CupsPrinterPort::program_ending() {
    if (!cups_ || (job_id_ == 0 && uncanceled_job_id_ == 0)) return;
    ending_.store(true);
    // The connections may be in the middle of a request that the end cuts short (the signal
    // may be answered inside one of libcups's waits): they are left as they are, and a fresh
    // one asks for the cancel.
    status_http_ = nullptr;
    job_http_ = nullptr;
    wait_deadline_ms_ = monotonic_milliseconds() + exit_cancel_ms;
    wait_timed_out_ = false;
    for (const int job : {job_id_, uncanceled_job_id_}) {
        if (job == 0 || wait_timed_out_ || !have_status_connection()) continue;
        watched(status_http_, [&] {
            return cups_->cancel_job(status_http_, destination_.c_str(), job, 0);
        });
    }
    job_id_ = 0;
    uncanceled_job_id_ = 0;
}

void CupsPrinterPort::forget_document() {
    close_job_connection();
    job_id_ = 0;
    buffer_.clear();
    copy_.clear();
    last_job_state_.reset();
    settled_since_ms_ = -1;
    fault_at_last_end_ = false;
    title_ = untitled;
    ready_cached_ = false;
    // The destination and its options are looked up afresh for the next document; the
    // name stays for the cancel of a job that could not be canceled yet.
    resolved_ = false;
    pages_.clear();
}

}  // namespace zt
