// The printers that printer 0 of the Linux PC can stand for.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc_services/pc.h"
#include "text/glyphs.h"
#include "printer/connection_watch.h"
#include "printer/cups/cups_library.h"
#include "printer/server_lookup.h"
#include "printer/cups/cups_states.h"
#include "printer/cups/text_pages.h"
#include "printer/document_copy.h"
#include "printer/printer_port.h"

namespace zt {

// How long a device may take to accept one byte before the byte counts as not taken.
constexpr int device_write_timeout_ms = 3000;

// A file to print into: created when missing, appended to, closed at each document's end.
// With a refusal, the file is never opened and every byte is refused for that reason.
// The bytes taken go into the file a block at a time, as a printer prints from its own
// buffer: a block that the file does not take (a full disk) is the I/O error status of the
// byte that is being sent then, which is not taken; the bytes of the block that did not go
// in stay for the next try, which writes them first, and the document's end writes what is
// left and is the I/O error status while that fails.
class FilePrinterPort : public PrinterPort {
public:
    explicit FilePrinterPort(std::string path, std::string refusal = "")
        : path_(std::move(path)), refusal_(std::move(refusal)) {}
    ~FilePrinterPort() override;
    FilePrinterPort(const FilePrinterPort&) = delete;
    FilePrinterPort& operator=(const FilePrinterPort&) = delete;

    uint8_t print(uint8_t ch) override;
    // While the block has room, the run goes into it whole.
    PrintRun print_run(std::span<const uint8_t> bytes) override;
    uint8_t status() override;
    uint8_t end_document() override;
    // What was taken still goes into the file, once; what the file does not take is dropped.
    void abandon_document() override;
    void program_ending() override { write_taken(); }
    std::string last_fault() const override { return last_fault_; }

    // The bytes taken that are written together.
    static constexpr std::size_t block_size = 64 * 1024;

private:
    bool open_file();
    // Writes the bytes taken; false, with the fault noted, when the file took not all of them
    // (those it took are no longer kept).
    bool write_taken();
    // Notes why the file takes no byte and gives the I/O error status.
    uint8_t fault(const std::string& reason);
    void close_file();

    std::string path_;
    std::string refusal_;
    int fd_ = -1;
    // Taken and not yet in the file.
    std::vector<uint8_t> taken_;
    // The last write of them failed: the next byte is taken only once they are in.
    bool write_failed_ = false;
    std::string last_fault_;
};

// A printer device (a parallel port, a USB printer, or any character device or pipe).
// Each byte is written on its own; a write that cannot finish within timeout_ms is the
// time-out status and leaves the byte untaken. The wait hook is called while it waits, at
// every step of the wait.
// A pipe without a reader is a failed write, the I/O error status: the program's session
// ignores SIGPIPE.
class DevicePrinterPort : public PrinterPort {
public:
    explicit DevicePrinterPort(std::string path, int timeout_ms = device_write_timeout_ms,
                               PrinterWaitHook waiting = {})
        : path_(std::move(path)), timeout_ms_(timeout_ms), waiting_(std::move(waiting)) {}
    ~DevicePrinterPort() override;
    DevicePrinterPort(const DevicePrinterPort&) = delete;
    DevicePrinterPort& operator=(const DevicePrinterPort&) = delete;

    uint8_t print(uint8_t ch) override;
    uint8_t status() override;
    uint8_t end_document() override;
    void abandon_document() override { end_document(); }
    std::string last_fault() const override { return last_fault_; }

private:
    bool open_device();
    // Notes why the device is not ready and gives the status.
    uint8_t fault(uint8_t status, const std::string& reason);
    // The device's own status lines as a printer BIOS byte, or the ready status when the
    // device has none to give.
    uint8_t line_status();
    // errno of a failed write as a printer BIOS status.
    uint8_t write_error_status(int error);

    std::string path_;
    int timeout_ms_;
    PrinterWaitHook waiting_;
    int fd_ = -1;
    // A parallel port or a USB printer, where a write refused with ENOSPC means paper out.
    bool printer_class_ = false;
    std::string last_fault_;
};

// How a document goes to CUPS.
enum class CupsJobFormat {
    // UTF-8 text, each byte as the glyph the screen shows for it (CR, LF, FF, TAB and BS
    // as they are), for a queue with a driver: the printout looks like the screen.
    text,
    // The bytes exactly as stored, for a code page 437 printer on a raw queue.
    raw,
};

// The status of a printer that is still taking a document: selected, busy, no fault.
constexpr uint8_t printer_busy_status = printer_selected;

// A CUPS destination: a queue, "QUEUE/INSTANCE", or (empty) the user's default as CUPS
// finds it (LPDEST, PRINTER, the user's lpoptions, the server's default), resolved afresh
// for each document with the options set for it in the user's and the system's lpoptions,
// which go with the job; a printer that CUPS knows only from the network is given its
// temporary queue. libcups is loaded at the first call. The queue's state is the status: read before a document and, while sending,
// at most every status_interval_ms. A job is created at the document's first byte and the
// bytes are buffered into it; at the document's end it is closed and followed until the
// printer has it, its states and the queue's being the status of that end. A job is whole
// or nothing: one that broke off or was lost is canceled, and the next try sends the
// document again from its first byte as a new job; one given up is canceled. Every request
// to the scheduler gives up after answer_timeout_ms, calling the wait hook meanwhile.
class CupsPrinterPort : public PrinterPort {
public:
    // stopping: whether the program is to end, which cuts any wait on the server short.
    CupsPrinterPort(std::string queue, CupsJobFormat format, PrinterWaitHook waiting = {},
                    std::string library = cups_library_name, PrinterStopCheck stopping = {});
    ~CupsPrinterPort() override;
    CupsPrinterPort(const CupsPrinterPort&) = delete;
    CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

    void begin_document(const std::string& name) override;
    uint8_t print(uint8_t ch) override;
    // A raw job's run goes into the buffer whole while the buffer has room and the queue's
    // ready state is fresh, when none of its bytes would ask the scheduler anything.
    PrintRun print_run(std::span<const uint8_t> bytes) override;
    uint8_t status() override;
    uint8_t end_document() override;
    void abandon_document() override;
    // The job is canceled on a connection of its own, within exit_cancel_ms.
    void program_ending() override;
    std::string last_fault() const override { return last_fault_; }

    CupsJobFormat format() const { return format_; }

    static constexpr int64_t status_interval_ms = 250;
    // The first pause while a job is followed at the document's end.
    static constexpr int64_t first_follow_pause_ms = 2;
    // How long a request to the scheduler may take in all, from the connection to the last
    // byte of its answer, however that answer trickles in.
    static constexpr int64_t answer_timeout_ms = 3000;
    // How long the lookup of the print server's name may take, before the request's own time.
    static constexpr int64_t lookup_timeout_ms = 2000;
    // How long the program, ending of a signal, waits for the scheduler to cancel its job.
    static constexpr int64_t exit_cancel_ms = 500;
    // How long one call at the document's end follows the job before it tells that the
    // printer has not taken it (or, when the job got further meanwhile, that it is still
    // taking it), as a printer BIOS waits for a busy printer before its time-out.
    static constexpr int64_t take_timeout_ms = 3000;
    // How long a printer that holds the whole document must go without a fault before the
    // document counts as printed: a printer takes the document first and finds that it has
    // no paper a moment later.
    static constexpr int64_t settle_ms = 3000;
    // Text jobs are set at 12 characters and 8 lines an inch: a page of 66 lines of 80
    // characters fits the printable area of a Letter or A4 sheet whose margins are up to
    // 1.3 inches at the top and bottom and 0.8 inches at the sides.
    static constexpr const char* text_characters_per_inch = "12";
    static constexpr const char* text_lines_per_inch = "8";

private:
    bool load_library();
    http_t* connect();
    bool have_status_connection();
    void drop_status_connection();
    // The queue's state as a printer BIOS status, asked of the scheduler.
    uint8_t read_state();
    // One question to the scheduler, bounded by one wait; asked once more on a fresh
    // connection when the one kept from before turns out to be closed.
    template <typename Ask>
    auto asked_afresh(Ask ask) -> decltype(ask());
    bool resolve_destination();
    // The options of the destination that go with a job (the user's and the system's
    // lpoptions), and for a text job the glyphs that its printer's code page can carry.
    void take_destination(const cups_dest_t& dest);
    void read_code_page();
    // Why the last request on http failed, as the user is to read it.
    std::string failure_of(http_t* http, std::string_view fallback) const;
    std::string printer_uri() const;
    // A request on the status connection: its response, or nothing with the fault noted.
    ipp_t* send_request(ipp_t* request);
    // The wanted attributes of the destination, or of its job for the job operation.
    ipp_t* request_attributes(ipp_op_t operation, std::span<const char* const> wanted);
    std::optional<CupsQueueState> request_queue_state();
    CupsQueueState queue_state_of(ipp_t* response) const;
    std::optional<CupsJobState> request_job_state();
    CupsJobState job_state_of(ipp_t* response) const;
    std::vector<std::string> strings_of(ipp_t* response, const char* name) const;
    // The first of them; empty when there is none.
    std::string string_of(ipp_t* response, const char* name) const;
    // The state, or the last ready answer while it is fresh.
    uint8_t current_status();
    bool ready_fresh(int64_t now) const;

    // A new job with the document so far in it; false, with the fault noted, when the queue
    // would not take it.
    bool open_job();
    bool write_to_job(std::string_view bytes);
    bool flush();
    // Why the last call on the job's connection failed: its wait ran out, or the scheduler's
    // answer.
    std::string job_call_failure() const;
    // The job's data stream broke: the job is canceled and the next try starts anew.
    void break_job();
    // Ends the job's document; false, with the job canceled, when the scheduler refuses it.
    bool close_job_document();
    // Cancels the job; one that cannot be canceled now is canceled at the next try.
    void cancel_job();
    bool cancel(int job);
    void cancel_uncanceled_job();
    void close_job_connection();
    // Follows the closed job for up to take_timeout_ms: the status of the document's end.
    uint8_t follow_job();
    // Waits, calling the wait hook between short steps.
    void pause(int64_t ms);
    // Forgets the document, its copy and its job, for the next one.
    void forget_document();

    // Notes why the printer is not ready and gives the status.
    uint8_t fault(uint8_t status, const std::string& reason);
    uint8_t no_answer();
    // The queue's name for the fault's account.
    std::string printer_name() const;
    std::string last_error_text() const;
    // The scheduler libcups talks to, as the user would name it.
    std::string server_name() const;
    void start_wait();
    static int keep_waiting(http_t* http, void* port);
    // The wait hook, unless the program is on its way out.
    void call_wait_hook();
    // Runs a library call that waits on http under the watch: the request's deadline, or the
    // program's end, shuts the connection down, and the call's wait counts as timed out.
    template <typename Call>
    auto watched(http_t* http, Call call) -> decltype(call());

    static constexpr std::size_t buffer_size = 16384;

    std::string queue_;
    CupsJobFormat format_;
    PrinterWaitHook waiting_;
    PrinterStopCheck stopping_;
    // The program is ending: no wait hook, and only the cancel of the job is asked.
    std::atomic<bool> ending_{false};
    ConnectionWatch watch_;
    // The print server's addresses, once looked up (a server on a local socket has none).
    ServerAddresses addresses_;
    // The lookups of the server's name, which may outlast a request that gave one up.
    ServerLookups lookups_;
    std::string library_name_;
    std::unique_ptr<CupsLibrary> cups_;
    std::string load_error_;
    bool load_tried_ = false;
    GlyphTable glyphs_;
    http_t* status_http_ = nullptr;
    // The job's data connection, open while its document is.
    http_t* job_http_ = nullptr;
    // The queue and instance asked for ("QUEUE/INSTANCE"); both empty for the default.
    std::string wanted_queue_;
    std::string wanted_instance_;
    // The destination the document goes to, once resolved for it.
    bool resolved_ = false;
    std::string destination_;
    std::string instance_;
    std::vector<std::pair<std::string, std::string>> job_options_;
    TextPages pages_;
    // The queue's filter breaks the text into the printer's own pages (a text-only printer).
    bool forms_own_pages_ = false;
    std::string title_;
    int job_id_ = 0;
    // A job given up or broken off that the scheduler could not be told to cancel.
    int uncanceled_job_id_ = 0;
    std::string buffer_;
    // Every byte of the document handed to a job so far.
    DocumentCopy copy_;
    // The job's last reading, and since when the printer has held the job without a fault
    // (negative while it does not).
    std::optional<CupsJobState> last_job_state_;
    int64_t settled_since_ms_ = -1;
    // The last call at the document's end gave a fault.
    bool fault_at_last_end_ = false;
    bool ready_cached_ = false;
    int64_t ready_at_ms_ = 0;
    int64_t wait_deadline_ms_ = 0;
    bool wait_timed_out_ = false;
    // The wait was cut short because the program is ending.
    bool wait_stopped_ = false;
    std::string last_fault_;
    // The account of the last fault before this document, which stays if it prints.
    std::string fault_before_document_;
};

// The parallel port's raw status register (LPGETSTATUS) as the printer BIOS byte:
// acknowledge and error are active low, busy, paper-out and selected copy across.
constexpr uint8_t bios_status_from_lines(int lines) {
    return static_cast<uint8_t>((lines & 0xF8) ^ (printer_acknowledge | printer_io_error));
}

}  // namespace zt
