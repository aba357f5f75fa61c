// A CUPS scheduler and an IPP Everywhere printer of a test's own, for the CUPS printer's
// tests.
//
// The scheduler runs in the foreground with every folder of its own under a scratch folder
// and listens on a unix socket only, which CUPS_SERVER (and cupsSetServer) point libcups at.
// Its queues end in a backend of the test's, "ztcapture", that writes each job as the
// queue's filters left it into OUTPUT.out in the scratch folder (OUTPUT is the device URI's
// path). While a file OUTPUT.reason is there, the backend reports the state reason it
// holds ("STATE: +media-empty", as backends do) and holds its job; it takes the reason back
// when the file goes. The queues:
//   ztraw     a raw queue (no filters): what comes out is what was sent; the default;
//   zttext    a text-only printer through the real filters (texttotext), code page 437,
//             when they are installed;
//   ztpdf     a PDF printer through the real filters (texttopdf), on Letter, and
//   ztpdfa4   the same on A4, when they are installed;
//   ztlocked  a raw queue whose policy lets no one here create a job (it still answers
//             status requests, so the refusal comes at the first byte).
// Its policy "mine" lets only the user who runs the test create a job, which the scheduler
// knows by the user's login on its socket, with no password.
// A driverless printer (PrivateIppPrinter) is added as a queue of its own with add_printer.
//
// Run as root, the scheduler runs its filters as its default User, lp: the scratch folder is
// 0755 so that lp can reach it, and the temporary folder 1777 so that the filters can write
// there. The backend is 0700, which makes the scheduler run it as root, so that it can write
// its output into the scratch folder. Run as an ordinary user, all of them run as that user.
// The tools (cupsd, lpadmin...) are found where Debian installs them, /usr/sbin among them,
// which an ordinary user's PATH leaves out. MaxRequestSize is kept small so that a
// too-large document shows a job that the scheduler refuses.
//
// Every process is started from the test's scratch folder and stopped by its process id,
// whatever the test's outcome; nothing is shared between two tests, which run at once.
#pragma once

#include <cups/cups.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace zt::test {

constexpr std::size_t max_request_bytes = 512 * 1024;

// Where a tool is: on PATH, or in the sbin folders where Debian installs the administrator's
// tools and which an ordinary user's PATH leaves out; nothing when it is not installed.
std::optional<std::string> tool_path(const std::string& name);
// That the tool is missing, by name, with the package that has it.
std::string missing_tool(const std::string& name);

bool have_scheduler();
// The name of the user the test runs as.
std::string user_name();
// A loopback port that nothing listens on now.
int free_loopback_port();
std::string samples_folder();

// Runs a program (a tool found by tool_path) to its end, its output thrown away; its exit
// status, or -1.
int run_quietly(const std::vector<std::string>& arguments);
// Runs a command line through the shell; its output, or nothing when it could not run.
std::optional<std::string> shell_output(const std::string& command);
std::string quoted(const std::string& text);

// Polls (every 20 ms, up to 30 s: a busy machine's scheduler is slow) until the condition
// holds; whether it did.
bool eventually(const std::function<bool()>& condition);

// A program that runs beside the test, its output in a file, stopped by its process id.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts it with the test's environment and these variables besides; whether it started.
    bool start(const std::vector<std::string>& arguments, const std::string& log,
               const std::vector<std::string>& environment = {});
    // Whether it still runs.
    bool running();
    // SIGTERM, then SIGKILL after 5 s; waits for it.
    void stop();

private:
    pid_t pid_ = 0;
};

// What the scheduler says of a queue.
struct QueueState {
    bool known = false;
    int state = 0;
    bool accepting = false;
    std::vector<std::string> reasons;

    bool has_reason(const std::string& reason) const;
    // Idle or printing, taking jobs, with nothing to report.
    bool clear() const;
};

QueueState queue_state(const std::string& queue);

// A job as the scheduler keeps it, with the sheets its filters or its printer counted.
struct JobRecord {
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string title;
    std::string format;
    int sheets = 0;
    int number_up = 0;
    std::string hold_until;
};

class PrivateScheduler {
public:
    // Empty when the scheduler runs with its queues; else what went wrong.
    // with_default: ztraw is made the default destination. request_limit: the largest
    // request it takes (a benchmark's large documents need more than the tests' limit).
    // listen_port: a loopback port it listens on besides its socket, as a print server that
    // other schedulers forward to.
    std::string start(bool with_default = true, std::size_t request_limit = max_request_bytes,
                      int listen_port = 0);
    // Stops the scheduler by its process id and waits for it.
    void stop() { cupsd_.stop(); }
    // Starts it again on its folder, queues and jobs as it left them; empty when it runs.
    std::string restart();
    // An administrative command. A scheduler that has just started now and then drops such
    // a connection ("Unable to connect to server") when many tests run at once: try again.
    // A tool that is not installed is a test failure that names it, at once.
    static bool admin(const std::vector<std::string>& arguments);

    // What the backend wrote for the last job of the output (raw, text, pdf, pdfa4).
    std::string output(const std::string& name) const { return file_bytes(folder_ / (name + ".out")); }
    std::string output_path(const std::string& name) const { return folder_ / (name + ".out"); }
    // The backend of output name reports the reason and holds its jobs until released.
    void hold_with_reason(const std::string& name, const std::string& reason) const;
    void release(const std::string& name) const;
    // Submits a job of a few bytes with lp, as another user of the queue would.
    bool submit_other_job(const std::string& queue) const;
    const std::string& socket() const { return socket_; }
    std::string log() const { return file_bytes(folder_ / "log/error_log"); }
    // How many requests of an operation the scheduler has answered.
    int requests(const std::string& operation) const;
    bool has_text_queue() const { return has_text_queue_; }
    bool has_pdf_queues() const { return has_pdf_queues_; }
    const ScratchFolder& folder() const { return folder_; }

    // The jobs the scheduler knows of on a queue, once none of them is still pending,
    // held or printing (bounded: the jobs as they stand after 30 s).
    std::vector<JobRecord> settled_jobs(const char* queue) const;
    // The jobs of a queue as they stand.
    std::vector<JobRecord> jobs(const char* queue) const;

private:
    bool run_cupsd();

    ScratchFolder folder_;
    std::string socket_;
    ChildProcess cupsd_;
    bool has_text_queue_ = false;
    bool has_pdf_queues_ = false;
};

// An IPP Everywhere printer (ippeveprinter) on a loopback port of its own, with a message
// bus of its own that it needs even without service announcements. It takes PDF (which the
// scheduler then sends it) and raster, and "prints" each document into a file of its
// folder, counting the pages of a PDF as the impressions it printed.
class PrivateIppPrinter {
public:
    static std::optional<std::string> unavailable();

    // Empty when the printer runs and answers; else what went wrong.
    std::string start();
    // Switched off: the printer's process is stopped. Switched on again on the same port.
    void switch_off() { printer_.stop(); }
    std::string switch_on();
    // The sheets in the main tray; 0 is out of paper. Whether the printer took the setting.
    bool load_paper(int sheets);
    // The printer's own state reasons.
    std::vector<std::string> reasons() const;
    std::string uri() const;
    // The documents it printed, in order.
    std::vector<std::string> printed() const;
    // The pages of a PDF, or nothing when it cannot be read as one.
    static std::optional<int> pdf_pages(const std::string& path);
    std::vector<std::string> printed_paths() const;
    // What the printer said of the requests it answered.
    std::string log() const { return file_bytes(folder_ / "printer.log"); }

private:
    bool run_printer();

    ScratchFolder folder_{"ztdocs-printer"};
    ChildProcess bus_;
    ChildProcess printer_;
    int port_ = 0;
};

// The scheduler with the printer as the queue name, made the driverless way; whether it
// was made.
bool add_printer(const std::string& queue, const PrivateIppPrinter& printer);

// The variables CUPS finds the user's destination and options by, for one run.
struct UserSetting {
    const char* lpdest = nullptr;
    const char* printer = nullptr;
    // The user's ~/.cups/lpoptions and the system's lpoptions (in the scheduler's folder);
    // empty: none.
    std::string user_lpoptions;
    std::string system_lpoptions;
};

// Runs work on a thread of its own with the setting in the environment, as the user would
// (libcups reads HOME and CUPS_SERVERROOT once per thread, at the thread's first call); the
// environment is as it was afterwards.
// server: the print server, when not the scheduler's socket.
void as_user(const PrivateScheduler& scheduler, const UserSetting& setting,
             const std::function<void()>& work, const std::string& server = "");

bool have_program();

// The program from its menu in tmux, printing README.DOC through a queue; what it wrote on
// standard error, once it has ended. prompt: a printer prompt that shows (within
// prompt_wait) and is answered with Esc.
struct MenuPrint {
    std::string setting;
    std::string prompt;
    int prompt_wait_ms = 10000;
    // Words of the shell that start the program (a limit of its own: "prlimit --nofile=16").
    std::string launcher = "";
};

std::optional<std::string> print_from_menu(const PrivateScheduler& scheduler, const MenuPrint& how,
                                           const std::string& readme);

}  // namespace zt::test
