/*
 * Runs a CUPS scheduler and an IPP printer of the test's own from scratch folders, and drives the
 * program under test through printing to them. The scheduler's queues hand documents to a small
 * shell backend that stores them as files, while the printer saves what it receives through a
 * print command. Child processes are started, watched and stopped through ChildProcess, and slow
 * steps are polled up to a limit. PrivateScheduler::start() must come first: it points CUPS_SERVER
 * and libcups at the private socket, and the queue, job and lpadmin helpers rely on that.
 */
#include "support/private_cups.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "support/tmux_driver.h"

extern char** environ;

namespace zt::test {

namespace {

using namespace std::chrono_literals;

// Serves both the check in unavailable() and the start of the bus; posix_spawn takes it as a path
// and does not search PATH.
constexpr const char* dbus_daemon_path = "/usr/bin/dbus-daemon";

// What Debian's packages install each tool with, for the message when it is missing.
const char* package_of(const std::string& tool) {
    if (tool == "cupsd") return "cups-daemon";
    if (tool == "ippeveprinter") return "cups-ipp-utils";
    // Any name not listed above ends here, which fits lpadmin and lp, the client tools this code
    // runs.
    return "cups-client";
}

// The pointers lead into the caller's strings, so the vector passed in must stay alive and
// unchanged until posix_spawn has returned. The closing null marks the end of the list, as exec
// requires.
std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Tells whether something accepts TCP connections on the loopback port; the connection is closed
// at once and no request is sent. run_printer() uses it to learn that the printer is listening.
bool answers_on(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// IPP_TAG_ZERO accepts the attribute whatever its value type, so keywords and texts are read
// alike. An attribute that is absent gives an empty list.
std::vector<std::string> strings_of(ipp_t* response, const char* name) {
    std::vector<std::string> values;
    if (ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO)) {
        for (int i = 0; i < ippGetCount(a); ++i) values.emplace_back(ippGetString(a, i, nullptr));
    }
    return values;
}

}  // namespace

// A name with a slash is taken as a path and only checked for execute permission; a bare name is
// looked up folder by folder, and the first match wins.
std::optional<std::string> tool_path(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    // The administrator's tools lie in the sbin folders, which an ordinary user's PATH leaves
    // out.
    std::string folders = getenv("PATH") ? getenv("PATH") : "";
    folders += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/local/bin:/usr/bin:/bin";
    // The bound includes size() so that a last entry is handled like the others, and start = end +
    // 1 then ends the loop. For "/a:/b" (size 5), start goes 0, 3, 6.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        // An empty PATH entry means the current folder and a relative one depends on it; both are
        // passed over, so that the result does not change with the folder the test runs in.
        if (folder.empty() || folder.front() != '/') continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        // Folders pass the X_OK check too, hence the test for a regular file.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

std::string missing_tool(const std::string& name) {
    return name + " is not installed: it is not on PATH nor in /usr/sbin (apt-get install " +
           package_of(name) + ")";
}

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reports; 0 is
// returned on failure. The port is free only at that moment, since the socket is closed before the
// return, so PrivateIppPrinter::start() tries again with another one when the printer does not
// come up.
int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool have_scheduler() { return tool_path("cupsd").has_value(); }

std::string samples_folder() {
#ifdef ZTDOCS_SOURCE_SAMPLES
    return ZTDOCS_SOURCE_SAMPLES;
#else
    return "samples";
#endif
}

// Runs a command to its end with its output discarded. Returns its exit code, or -1 when it could
// not be started or was ended by a signal. The list must hold at least the command's name.
int run_quietly(const std::vector<std::string>& arguments) {
    std::vector<std::string> resolved = arguments;
    // posix_spawn does not search PATH, so the name is made a full path first; a tool that is not
    // found keeps its bare name.
    if (const auto path = tool_path(arguments.front())) resolved.front() = *path;
    std::vector<char*> argv = argument_vector(resolved);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives the command's standard output, or nothing when the shell reports a status other than 0,
// even if some text was read by then.
std::optional<std::string> shell_output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
    if (pclose(pipe) != 0) return std::nullopt;
    return text;
}

// Makes one shell word of any text: inside single quotes only the quote itself is special, so it
// closes the quoting, adds an escaped quote and opens it again. For example, it's becomes
// 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char ch : text) result += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return result + "'";
}

// Polls for about 30 s (1500 times 20 ms), plus the time the condition itself takes, and asks once
// more after the last pause. The condition is called many times over, so it must bear repetition.
bool eventually(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 1500; ++tries) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// Ends a child started earlier before starting the new one, so one object holds one process at
// most. The first argument must be a path, as PATH is not searched. True means only that the
// process was started; whether it serves yet is for the caller to find out.
bool ChildProcess::start(const std::vector<std::string>& arguments, const std::string& log,
                         const std::vector<std::string>& environment) {
    stop();
    // The test's environment, with the variables given in place of those of their names.
    std::vector<std::string> variables = environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // The name keeps its "=", so that an entry for HOME= replaces HOME but leaves a variable
        // such as HOMEPAGE alone.
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(),
                         [name](const std::string& v) { return v.starts_with(name); }))
            variables.emplace_back(entry);
    }
    // Both lists point into variables and arguments, which live until the spawn below is done.
    std::vector<char*> envp = argument_vector(variables);
    std::vector<char*> argv = argument_vector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The order matters: standard error is made a copy of descriptor 1 after that has been opened
    // on the log, so both streams end up there.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = 0;
    return pid_ != 0;
}

// Asking also reaps a child that has ended. Its pid is then forgotten, because the system may give
// the number to another process and a later stop() must not signal that one.
bool ChildProcess::running() {
    if (pid_ == 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
    }
    return true;
}

// Asks with SIGTERM, allows about 5 s (100 times 50 ms) for an orderly end, then kills. In both
// cases the child is reaped and pid_ is 0 afterwards; calling it with no child does nothing.
void ChildProcess::stop() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int tries = 0; tries < 100; ++tries) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
}

// IPP may add a severity to a reason, so "media-empty" also matches "media-empty-error" and
// "media-empty-warning". The hyphen in the comparison keeps out words that merely begin the same
// way.
bool QueueState::has_reason(const std::string& reason) const {
    return std::any_of(reasons.begin(), reasons.end(), [&reason](const std::string& r) {
        return r == reason || r.starts_with(reason + "-");
    });
}

// True when the queue answered, is not stopped, takes jobs and gives no reason; a printer with
// nothing to report sends the single keyword "none", which counts as no reason.
bool QueueState::clear() const {
    return known && state != IPP_PSTATE_STOPPED && accepting &&
           (reasons.empty() || (reasons.size() == 1 && reasons[0] == "none"));
}

// Asks the scheduler that libcups currently uses; the "localhost" in the URI only names the queue.
// With no response the result keeps its default values. cupsDoRequest frees the request itself,
// while the response must be deleted here.
QueueState queue_state(const std::string& queue) {
    QueueState result;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = "ipp://localhost/printers/" + queue;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response) return result;
    // The successful IPP status codes end at this one. An answer with an error status, as for a
    // queue that does not exist, leaves known false.
    result.known = cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
        result.state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        result.accepting = ippGetBoolean(a, 0);
    result.reasons = strings_of(response, "printer-state-reasons");
    ippDelete(response);
    return result;
}

std::string user_name() {
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : std::to_string(getuid());
}

// Returns an empty string on success and otherwise what went wrong. A listen_port above 0 adds a
// loopback TCP port to the socket. The raw and locked queues are required, while the text and PDF
// queues depend on what is installed and are reported by their flags.
std::string PrivateScheduler::start(bool with_default, std::size_t request_limit, int listen_port) {
    if (folder_.path().empty()) return "no scratch folder";
    for (const char* tool : {"cupsd", "lpadmin"})
        if (!tool_path(tool)) return missing_tool(tool);
    chmod(folder_.path().c_str(), 0755);
    // create_directory makes one level at a time, so "bin" has to stand before "bin/backend".
    for (const char* sub : {"root", "spool", "tmp", "cache", "state", "log", "bin", "bin/backend"})
        std::filesystem::create_directory(folder_ / sub);
    // Anyone may create files here, but with the sticky bit only their owner may remove them, as
    // in /tmp.
    chmod((folder_ / "tmp").c_str(), 01777);
    // The scheduler's own programs, and the test's backend beside them.
    for (const char* sub : {"filter", "cgi-bin", "daemon", "driver", "monitor", "notifier"}) {
        // A link that is there already makes the call fail; the error is dropped and the existing
        // link stays in use.
        std::error_code ignored;
        std::filesystem::create_directory_symlink(std::string("/usr/lib/cups/") + sub,
                                                  folder_ / ("bin/" + std::string(sub)), ignored);
    }
    {
        std::error_code ignored;
        std::filesystem::create_symlink("/usr/lib/cups/backend/ipp", folder_ / "bin/backend/ipp",
                                        ignored);
    }
    const std::string backend = folder_ / "bin/backend/ztcapture";
    // Without arguments the script lists itself as a device, as CUPS expects of a backend. For a
    // job, ztcapture:/raw makes "raw" the base name in the scratch folder. While raw.reason
    // exists, the script reports its text as a printer state reason and waits, up to 600 times
    // 0.05 s, about 30 s. The document comes from the sixth argument or from standard input. It is
    // written to raw.part and renamed to raw.out, so a reader of raw.out finds a complete
    // document.
    write_whole_file(backend,
                "#!/bin/sh\n"
                "if [ $# -eq 0 ]; then echo 'direct ztcapture \"Unknown\" \"Capture\"'; exit 0; fi\n"
                "out='" + folder_.path() + "'/${DEVICE_URI#ztcapture:/}\n"
                "if [ -f \"$out.reason\" ]; then\n"
                "  reason=$(cat \"$out.reason\")\n"
                "  echo \"STATE: +$reason\" >&2\n"
                "  i=0\n"
                "  while [ -f \"$out.reason\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                "  echo \"STATE: -$reason\" >&2\n"
                "fi\n"
                "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$out.part\" && mv \"$out.part\" \"$out.out\"\n");
    chmod(backend.c_str(), 0700);

    socket_ = folder_ / "cups.sock";
    // AccessLogLevel all is what lets requests() count queries as well as jobs. The default policy
    // admits everyone; "locked" asks for a user zt-nobody when a job is sent, and "mine" for the
    // user running the test, while other operations stay open. The request limit is given in bytes
    // and written in whole kilobytes: 2000000 becomes 1953k.
    write_whole_file(folder_ / "cupsd.conf",
                "Listen " + socket_ + "\n"
                "LogLevel info\n"
                "AccessLogLevel all\n"
                "Browsing No\n"
                "WebInterface No\n"
                "DefaultAuthType None\n"
                "MaxRequestSize " + std::to_string(request_limit / 1024) + "k\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                "  </Limit>\n</Policy>\n"
                "<Policy locked>\n  <Limit Create-Job Print-Job Send-Document>\n"
                "    AuthType Basic\n    Require user zt-nobody\n  </Limit>\n"
                "  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
                "</Policy>\n"
                "<Policy mine>\n  <Limit Create-Job Print-Job Send-Document>\n"
                "    AuthType Basic\n    Require user " + user_name() + "\n  </Limit>\n"
                "  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
                "</Policy>\n" +
                (listen_port > 0 ? "Listen 127.0.0.1:" + std::to_string(listen_port) + "\n" : ""));
    // Spool, cache, state and logs all go into the scratch folder, which keeps this scheduler
    // apart from one the system runs. ServerBin names the folder of links made above, where
    // ztcapture stands beside the ipp backend.
    write_whole_file(folder_ / "cups-files.conf",
                "ServerRoot " + (folder_ / "root") + "\n"
                "ServerBin " + (folder_ / "bin") + "\n"
                "RequestRoot " + (folder_ / "spool") + "\n"
                "TempDir " + (folder_ / "tmp") + "\n"
                "CacheDir " + (folder_ / "cache") + "\n"
                "StateDir " + (folder_ / "state") + "\n"
                "ErrorLog " + (folder_ / "log/error_log") + "\n"
                "AccessLog " + (folder_ / "log/access_log") + "\n"
                "PageLog " + (folder_ / "log/page_log") + "\n");

    // The variable reaches the tools started from here and threads that ask libcups for the first
    // time; cupsSetServer covers the calling thread, whose server libcups may have settled
    // already. Both must be done before the lpadmin calls below.
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(socket_.c_str());
    if (!run_cupsd()) return "cupsd did not start and answer within 30 s";
    // The -E after -p enables the queue and makes it accept jobs; placed before -p it would ask
    // for encryption instead. The part after ztcapture:/ is the name that hold_with_reason() and
    // release() take, so it is "raw" for the queue ztraw.
    if (!admin({"lpadmin", "-p", "ztraw", "-E", "-v", "ztcapture:/raw", "-m", "raw"}) ||
        !admin({"lpadmin", "-p", "ztlocked", "-E", "-v", "ztcapture:/locked", "-m", "raw", "-o",
                "printer-op-policy=locked"}) ||
        (with_default && !admin({"lpadmin", "-d", "ztraw"})))
        return "lpadmin could not set up the queues";
    // The filter is looked for first, because admin() would otherwise spend its full run of
    // attempts on a queue that cannot work.
    has_text_queue_ = access("/usr/lib/cups/filter/texttotext", X_OK) == 0 &&
                      admin({"lpadmin", "-p", "zttext", "-E", "-v", "ztcapture:/text", "-m",
                             "drv:///cupsfilters.drv/textonly.ppd", "-o",
                             "PrinterEncoding=CP437"});
    const std::string pdf_ppd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    // The flag stands for both queues together: it is false if either of them could not be made.
    has_pdf_queues_ = access(pdf_ppd.c_str(), R_OK) == 0 &&
                      access("/usr/lib/cups/filter/texttopdf", X_OK) == 0 &&
                      admin({"lpadmin", "-p", "ztpdf", "-E", "-v", "ztcapture:/pdf", "-P", pdf_ppd}) &&
                      admin({"lpadmin", "-p", "ztpdfa4", "-E", "-v", "ztcapture:/pdfa4", "-P",
                             pdf_ppd, "-o", "PageSize=A4"});
    return "";
}

// With -f the scheduler stays in the foreground and remains the child that cupsd_ can watch and
// stop. Waits about 30 s (600 times 50 ms) for a connection, and gives up early when the process
// has ended.
bool PrivateScheduler::run_cupsd() {
    const auto cupsd = tool_path("cupsd");
    if (!cupsd) return false;
    if (!cupsd_.start({*cupsd, "-f", "-c", folder_ / "cupsd.conf", "-s",
                       folder_ / "cups-files.conf"},
                      folder_ / "log/cupsd.out"))
        return false;
    // A connection to its socket is made once it listens.
    for (int tries = 0; tries < 600; ++tries) {
        if (http_t* http = httpConnect2(socket_.c_str(), ippPort(), nullptr, AF_UNSPEC,
                                        HTTP_ENCRYPTION_IF_REQUESTED, 1, 1000, nullptr)) {
            httpClose(http);
            return true;
        }
        if (!cupsd_.running()) return false;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Uses the folder and configuration files that start() wrote, so start() must have run before; the
// queues are not set up again here.
std::string PrivateScheduler::restart() {
    cupsd_.stop();
    return run_cupsd() ? "" : "cupsd did not start again";
}

// Repeats a failing command up to 50 times with 100 ms between, about 5 s and the commands' own
// time, since a scheduler just started may not be ready for it. A command that fails for good
// therefore costs the whole wait. The scheduler it reaches is the one in CUPS_SERVER.
bool PrivateScheduler::admin(const std::vector<std::string>& arguments) {
    // A tool that is not there is not there the next time either.
    if (!tool_path(arguments.front())) {
        ADD_FAILURE() << missing_tool(arguments.front());
        return false;
    }
    for (int tries = 0; tries < 50; ++tries) {
        if (run_quietly(arguments) == 0) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Must come before the job reaches the backend, which looks for the file once as it starts and
// reads the reason only then. The job goes on after about 30 s even without release().
void PrivateScheduler::hold_with_reason(const std::string& name, const std::string& reason) const {
    write_whole_file(folder_ / (name + ".reason"), reason);
}

// The backend sees within about 0.05 s that the file is gone, takes its reason back and stores the
// document. Releasing a name that is not held does nothing.
void PrivateScheduler::release(const std::string& name) const {
    std::filesystem::remove(folder_ / (name + ".reason"));
}

bool PrivateScheduler::submit_other_job(const std::string& queue) const {
    const std::string file = folder_ / "other.txt";
    write_whole_file(file, "another user's job\n");
    return admin({"lp", "-d", queue, file});
}

// Counts the places in the access log where the text occurs, so a short name also counts longer
// ones: "Get-Job" matches "Get-Jobs" and "Get-Job-Attributes". The log accumulates, so what one
// action caused is the difference between two calls.
int PrivateScheduler::requests(const std::string& operation) const {
    const std::string access = file_bytes(folder_ / "log/access_log");
    int count = 0;
    for (std::size_t at = access.find(operation); at != std::string::npos;
         at = access.find(operation, at + 1))
        ++count;
    return count;
}

std::vector<JobRecord> PrivateScheduler::jobs(const char* queue) const {
    std::vector<JobRecord> result;
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones; a null
    // queue means all queues.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) {
        JobRecord job{jobs[i].id, jobs[i].state, jobs[i].title ? jobs[i].title : "",
                      jobs[i].format ? jobs[i].format : "", 0, 0, ""};
        // The job list of libcups carries no sheet count, number-up or hold time, so a second
        // request per job fetches them. An attribute the scheduler does not send leaves the value
        // set above.
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        const std::string uri = "ipp://localhost/jobs/" + std::to_string(job.id);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        if (ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/")) {
            if (ipp_attribute_t* a = ippFindAttribute(response, "job-media-sheets-completed", IPP_TAG_INTEGER))
                job.sheets = ippGetInteger(a, 0);
            if (ipp_attribute_t* a = ippFindAttribute(response, "number-up", IPP_TAG_INTEGER))
                job.number_up = ippGetInteger(a, 0);
            if (ipp_attribute_t* a = ippFindAttribute(response, "job-hold-until", IPP_TAG_ZERO))
                job.hold_until = ippGetString(a, 0, nullptr);
            ippDelete(response);
        }
        result.push_back(job);
    }
    cupsFreeJobs(count, jobs);
    // Job numbers rise as jobs are submitted, so this puts them in order of submission.
    std::sort(result.begin(), result.end(),
              [](const JobRecord& a, const JobRecord& b) { return a.id < b.id; });
    return result;
}

// Pending, held and processing are the states below IPP_JSTATE_STOPPED. Waits about 30 s for none
// to be left and then returns the jobs as they are, so a held job costs the full wait and comes
// back still held. An empty list counts as settled at once, so the job must have been submitted
// before.
std::vector<JobRecord> PrivateScheduler::settled_jobs(const char* queue) const {
    std::vector<JobRecord> result;
    for (int tries = 0; tries < 600; ++tries) {
        result = jobs(queue);
        if (std::none_of(result.begin(), result.end(),
                         [](const JobRecord& job) { return job.state < IPP_JSTATE_STOPPED; }))
            break;
        std::this_thread::sleep_for(50ms);
    }
    return result;
}

std::optional<std::string> PrivateIppPrinter::unavailable() {
    if (!tool_path("ippeveprinter")) return missing_tool("ippeveprinter");
    if (access(dbus_daemon_path, X_OK) != 0)
        return "dbus-daemon is not installed (apt-get install dbus-daemon)";
    return std::nullopt;
}

// Brings up the bus, then the print command, then the printer, as each needs the one before.
// Returns an empty string on success, otherwise the reason, with the log of the process that
// failed where there is one.
std::string PrivateIppPrinter::start() {
    if (const auto why = unavailable()) return *why;
    for (const char* sub : {"spool", "printed"}) std::filesystem::create_directory(folder_ / sub);
    // The printer looks for its announcer on the system bus, whether it announces or not.
    write_whole_file(folder_ / "bus.conf",
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n  <type>system</type>\n"
                "  <listen>unix:path=" + (folder_ / "bus.sock") + "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
                "  </policy>\n</busconfig>\n");
    // With --nofork the daemon stays the child that bus_ holds, so its end can be noticed and it
    // can be stopped.
    if (!bus_.start({dbus_daemon_path, "--nofork", "--config-file=" + (folder_ / "bus.conf")},
                    folder_ / "bus.log"))
        return "dbus-daemon would not start";
    // The wait also ends when the daemon dies, which spares the 30 s; the second check then tells
    // that case from a socket that has appeared.
    if (!eventually([this] { return access((folder_ / "bus.sock").c_str(), F_OK) == 0 || !bus_.running(); }) ||
        !bus_.running())
        return "dbus-daemon did not make its socket: " + file_bytes(folder_ / "bus.log");

    // Each document into a file of its own; the pages of a PDF are the impressions printed.
    const std::string command = folder_ / "print";
    // The printer calls this with the document's path as $1. With two files in "printed" the next
    // is 0003.doc, copied under a .part name and renamed when complete, so that printed_paths()
    // passes over unfinished ones. The ATTR line on standard error is how the command sets job
    // attributes; it is left out when pdfinfo gives no page count.
    write_whole_file(command,
                "#!/bin/sh\n"
                "n=$(ls '" + (folder_ / "printed") + "' | wc -l)\n"
                "out='" + (folder_ / "printed") + "'/$(printf %04d $((n + 1))).doc\n"
                "cp \"$1\" \"$out.part\" && mv \"$out.part\" \"$out\" || exit 1\n"
                "pages=$(pdfinfo \"$out\" 2>/dev/null | sed -n 's/^Pages: *//p')\n"
                "if [ -n \"$pages\" ]; then\n"
                "  echo \"ATTR: job-impressions=$pages job-impressions-completed=$pages\" >&2\n"
                "fi\n");
    chmod(command.c_str(), 0755);

    // Another process may take the port between its choice and the printer's start, so a failed
    // start is tried again with a new one.
    for (int tries = 0; tries < 5; ++tries) {
        port_ = free_loopback_port();
        if (port_ != 0 && run_printer()) return "";
    }
    return "ippeveprinter did not answer: " + file_bytes(folder_ / "printer.log");
}

// Takes port_ as it stands, so a printer started again answers at its old address. The variable
// sends its search for the system bus to the private one. Waits about 30 s for the port to answer,
// less if the process ends first.
bool PrivateIppPrinter::run_printer() {
    if (!printer_.start({tool_path("ippeveprinter").value_or("ippeveprinter"), "-v", "-n", "localhost", "-p", std::to_string(port_), "-r",
                         "off", "-f", "application/pdf,image/pwg-raster,image/urf", "-d",
                         folder_ / "spool", "-c", folder_ / "print", "ztdocs test printer"},
                        folder_ / "printer.log",
                        {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (folder_ / "bus.sock")}))
        return false;
    for (int tries = 0; tries < 600; ++tries) {
        if (answers_on(port_)) return true;
        if (!printer_.running()) return false;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Keeps the port chosen by start(), so queues made with uri() find the printer again.
std::string PrivateIppPrinter::switch_on() {
    return run_printer() ? "" : "ippeveprinter did not answer again: " +
                                    file_bytes(folder_ / "printer.log");
}

std::string PrivateIppPrinter::uri() const {
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print";
}

// Asks the printer itself, not the scheduler, so it shows the state before any queue has taken
// notice. An empty list means that no answer or no such attribute came; a printer with nothing to
// report says "none".
std::vector<std::string> PrivateIppPrinter::reasons() const {
    std::vector<std::string> result;
    http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    if (!http) return result;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri().c_str());
    if (ipp_t* response = cupsDoRequest(http, request, "/ipp/print")) {
        result = strings_of(response, "printer-state-reasons");
        ippDelete(response);
    }
    httpClose(http);
    return result;
}

bool PrivateIppPrinter::load_paper(int sheets) {
    // The printer's media form: its trays by number (1 is the main tray, 3 the bypass tray),
    // each with its size, type and sheets. A tray left out of the form is empty.
    const std::string form = "/media?size1=na_letter_8.5x11in&type1=stationery&level1=" +
                             std::to_string(sheets) +
                             "&size3=na_number-10_4.125x9.5in&type3=envelope&level3=-2";
    http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    if (!http) return false;
    httpClearFields(http);
    bool sent = httpGet(http, form.c_str()) == 0;
    http_status_t status = HTTP_STATUS_CONTINUE;
    // httpUpdate returns CONTINUE while the answer's header is still being read; the final status,
    // or an error, ends the loop.
    while (sent && (status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    httpFlush(http);
    httpClose(http);
    if (!sent || status != HTTP_STATUS_OK) return false;
    const auto empty = [this] {
        const std::vector<std::string> now = reasons();
        return std::any_of(now.begin(), now.end(),
                           [](const std::string& r) { return r.starts_with("media-empty"); });
    };
    // The page's answer may come before the state changes, so the reasons are polled: with 0
    // sheets until "media-empty" appears, with more until it is gone.
    return eventually([&] { return empty() == (sheets == 0); });
}

std::vector<std::string> PrivateIppPrinter::printed_paths() const {
    std::vector<std::string> paths;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "printed", ignored))
        if (entry.path().extension() == ".doc") paths.push_back(entry.path());
    // The names are numbers padded to four digits, so sorting by name gives the order of printing:
    // 0002.doc comes before 0010.doc.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> PrivateIppPrinter::printed() const {
    std::vector<std::string> documents;
    for (const std::string& path : printed_paths()) documents.push_back(file_bytes(path));
    return documents;
}

// Nothing is returned when pdfinfo is absent, refuses the file or prints no page line. The 6 is
// the length of "Pages:", and atoi skips the blanks after it.
std::optional<int> PrivateIppPrinter::pdf_pages(const std::string& path) {
    const auto info = shell_output("pdfinfo " + quoted(path) + " 2>/dev/null");
    if (!info) return std::nullopt;
    const std::size_t at = info->find("Pages:");
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(info->c_str() + at + 6);
}

bool add_printer(const std::string& queue, const PrivateIppPrinter& printer) {
    // lpadmin makes a raw queue, and says nothing, when the printer does not answer its
    // questions in time, as on a busy machine: the queue is made again until it has the
    // printer's own driver.
    for (int tries = 0; tries < 10; ++tries) {
        // lpadmin -p on a queue that exists changes it, so going round again does not make a
        // second one. A failure here has already been retried by admin() and ends the attempt.
        if (!PrivateScheduler::admin({"lpadmin", "-p", queue, "-E", "-v", printer.uri(), "-m",
                                      "everywhere"}))
            return false;
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        const std::string uri = "ipp://localhost/printers/" + queue;
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        std::vector<std::string> model;
        if (ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/")) {
            model = strings_of(response, "printer-make-and-model");
            ippDelete(response);
        }
        if (!model.empty() && model.front().find("IPP Everywhere") != std::string::npos) return true;
        std::this_thread::sleep_for(500ms);
    }
    return false;
}

// Runs the work with the environment and lpoptions files of a made-up user, then puts the
// variables back. The work gets a new thread because libcups keeps its server and settings per
// thread, so a new one reads the changed environment. That environment belongs to the whole
// process: no other thread may depend on it meanwhile.
void as_user(const PrivateScheduler& scheduler, const UserSetting& setting,
             const std::function<void()>& work, const std::string& server) {
    ScratchFolder home;
    std::filesystem::create_directory(home / ".cups");
    if (!setting.user_lpoptions.empty()) write_whole_file(home / ".cups/lpoptions", setting.user_lpoptions);
    const std::string server_root = scheduler.folder() / "root";
    // Written even when the setting is empty, so that options from an earlier call do not carry
    // over.
    write_whole_file(server_root + "/lpoptions", setting.system_lpoptions);
    struct Variable {
        const char* name;
        const char* value;
        std::optional<std::string> before;
    };
    // A null lpdest or printer means that the variable is unset during the work, not empty. An
    // empty server stands for the scheduler's own socket.
    Variable variables[] = {{"HOME", home.path().c_str(), std::nullopt},
                            {"CUPS_SERVERROOT", server_root.c_str(), std::nullopt},
                            {"LPDEST", setting.lpdest, std::nullopt},
                            {"PRINTER", setting.printer, std::nullopt},
                            {"CUPS_SERVER", server.empty() ? scheduler.socket().c_str() : server.c_str(),
                             std::nullopt}};
    const auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (Variable& v : variables) {
        // The value is copied, as the pointer from getenv may no longer hold once setenv changes
        // the variable.
        if (const char* now = getenv(v.name)) v.before = now;
        set(v.name, v.value);
    }
    // An exception on the thread would end the test's process, its scheduler left running.
    std::thread([&work] {
        try {
            work();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the run as the user ended with an exception: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "the run as the user ended with an exception";
        }
    }).join();
    // A variable that was not set before is removed again, which is not the same as leaving it
    // empty.
    for (const Variable& v : variables) set(v.name, v.before ? v.before->c_str() : nullptr);
}

bool have_program() { return access(e2e::program_path().c_str(), X_OK) == 0; }

// Opens the document from the menu, prints it, answers a printer prompt if one is expected, leaves
// the program and returns what it wrote to standard error. A screen that does not come is recorded
// as a test failure; an exit status other than 0 gives only an empty result.
std::optional<std::string> print_from_menu(const PrivateScheduler& scheduler, const MenuPrint& how,
                                           const std::string& readme) {
    ScratchFolder folder;
    chmod(folder.path().c_str(), 0755);
    write_whole_file(folder / "README.DOC", readme);
    // A trap with a command lets the shell outlive Ctrl-C while the program gets the default
    // action back; an ignored signal would be inherited. The launcher is left unquoted so that it
    // may be several words. The sleep keeps the pane, and thus its last screen, after the program
    // has ended.
    const std::string command = "trap 'true' INT; ZT_PRINTER=" + quoted(how.setting) +
                                " CUPS_SERVER=" + quoted(scheduler.socket()) +
                                " TERM=tmux-256color LC_ALL=C.UTF-8 " + how.launcher + " " + quoted(e2e::program_path()) +
                                " 2> err; echo $? > rc; sleep 60";
    e2e::TmuxDriver run;
    e2e::PaneOptions options;
    // The command names err and rc without a folder, and README.DOC lies here too, so the pane
    // must start in this folder.
    options.working_dir = folder.path();
    run.start({"/bin/sh", "-c", command}, options);
    const std::string menu_prompt = "Enter an option (1-6):";
    if (!run.wait_for_text(menu_prompt)) {
        ADD_FAILURE() << "no menu: " << run.screen_text();
        return std::nullopt;
    }
    run.type("2");
    if (!run.wait_for_text("\"P\" to print")) {
        ADD_FAILURE() << "no document offer: " << run.screen_text();
        return std::nullopt;
    }
    run.type("P");
    if (!how.prompt.empty()) {
        if (!run.wait_for_text(how.prompt, e2e::milliseconds(how.prompt_wait_ms))) {
            ADD_FAILURE() << "no printer prompt: " << run.screen_text();
            return std::nullopt;
        }
        // Checked before Esc is typed, while the prompt still stands: text on standard error at
        // this point would have spoiled the screen in a real terminal.
        EXPECT_EQ(file_bytes(folder / "err"), "") << "nothing on standard error while the screen is up";
        run.type("\x1b");
    }
    // The menu comes back on a cleared screen once the document has been printed.
    if (!run.wait_until([&] {
            const std::string shown = run.screen_text();
            return shown.find(menu_prompt) != std::string::npos &&
                   shown.find("to print") == std::string::npos;
        })) {
        ADD_FAILURE() << "the menu did not come back: " << run.screen_text();
        return std::nullopt;
    }
    // Ends the program, after which the shell writes rc; err is read only once that status is
    // there, so it is complete.
    run.type("6");
    // The shell's echo writes the status and its line feed at once.
    const auto status = run.wait_for_file(folder / "rc", [](const std::string& text) {
        return !text.empty() && text.back() == '\n';
    });
    if (status != "0\n") return std::nullopt;
    return file_bytes(folder / "err");
}

}  // namespace zt::test
