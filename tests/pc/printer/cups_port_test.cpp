// Printing through a CUPS scheduler of the test's own.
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
//   ztpdf     a PDF printer through the real filters (texttopdf), when they are installed;
//   ztlocked  a raw queue whose policy lets no one here create a job (it still answers
//             status requests, so the refusal comes at the first byte).
//
// Run as root, as here, the scheduler runs its filters as its default User, lp: the scratch
// folder is 0755 so that lp can reach it, and the temporary folder 1777 so that the filters
// can write there. The backend is 0700, which makes the scheduler run it as root, so that
// it can write its output into the scratch folder. MaxRequestSize is kept small so that a
// too-large document shows a job that the scheduler refuses.

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "pc/cp437.h"
#include "pc/printer/printer_ports.h"
#include "port_pc.h"
#include "support/print_screen.h"
#include "shell/program.h"
#include "support/program_run.h"
#include "support/tmux_driver.h"
#include "ztpack/packer.h"

extern char** environ;

namespace zt::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t max_request_bytes = 512 * 1024;

bool have_scheduler() { return access("/usr/sbin/cupsd", X_OK) == 0; }

std::string samples_folder() {
#ifdef ZTDOCS_SOURCE_SAMPLES
    return ZTDOCS_SOURCE_SAMPLES;
#else
    return "samples";
#endif
}

// Runs a program to its end, its output thrown away; its exit status, or -1.
int run_quietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls (every 20 ms, up to 10 s) until the condition holds; whether it did.
bool eventually(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 500; ++tries) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// What the scheduler says of a queue.
struct QueueState {
    bool known = false;
    int state = 0;
    bool accepting = false;
    std::vector<std::string> reasons;

    bool has_reason(const std::string& reason) const {
        for (const std::string& r : reasons)
            if (r == reason || r.starts_with(reason + "-")) return true;
        return false;
    }
    // Idle or printing, taking jobs, with nothing to report.
    bool clear() const {
        return known && state != IPP_PSTATE_STOPPED && accepting &&
               (reasons.empty() || (reasons.size() == 1 && reasons[0] == "none"));
    }
};

QueueState queue_state(const std::string& queue) {
    QueueState result;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = "ipp://localhost/printers/" + queue;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response) return result;
    result.known = cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
        result.state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        result.accepting = ippGetBoolean(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < ippGetCount(a); ++i) result.reasons.emplace_back(ippGetString(a, i, nullptr));
    }
    ippDelete(response);
    return result;
}

// A job as the scheduler keeps it.
struct JobRecord {
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string title;
    std::string format;
};

class PrivateScheduler {
public:
    ~PrivateScheduler() { stop(); }

    // Empty when the scheduler runs with its queues; else what went wrong.
    // with_default: ztraw is made the default destination.
    std::string start(bool with_default = true) {
        if (folder_.path().empty()) return "no scratch folder";
        chmod(folder_.path().c_str(), 0755);
        for (const char* sub : {"root", "spool", "tmp", "cache", "state", "log", "bin", "bin/backend"})
            std::filesystem::create_directory(folder_ / sub);
        chmod((folder_ / "tmp").c_str(), 01777);
        // The scheduler's own programs, and the test's backend beside them.
        for (const char* sub : {"filter", "cgi-bin", "daemon", "driver", "monitor", "notifier"}) {
            std::error_code ignored;
            std::filesystem::create_directory_symlink(std::string("/usr/lib/cups/") + sub,
                                                      folder_ / ("bin/" + std::string(sub)), ignored);
        }
        const std::string backend = folder_ / "bin/backend/ztcapture";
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
        write_whole_file(folder_ / "cupsd.conf",
                    "Listen " + socket_ + "\n"
                    "LogLevel info\n"
                    "AccessLogLevel all\n"
                    "Browsing No\n"
                    "WebInterface No\n"
                    "DefaultAuthType None\n"
                    "MaxRequestSize " + std::to_string(max_request_bytes / 1024) + "k\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                    "  </Limit>\n</Policy>\n"
                    "<Policy locked>\n  <Limit Create-Job Print-Job Send-Document>\n"
                    "    AuthType Basic\n    Require user zt-nobody\n  </Limit>\n"
                    "  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
                    "</Policy>\n");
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

        setenv("CUPS_SERVER", socket_.c_str(), 1);
        cupsSetServer(socket_.c_str());
        const std::string conf = folder_ / "cupsd.conf";
        const std::string files_conf = folder_ / "cups-files.conf";
        std::vector<std::string> arguments = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files_conf};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return "cupsd would not start";
        }
        bool running = false;
        for (int tries = 0; tries < 200 && !running; ++tries) {
            running = run_quietly({"lpstat", "-r"}) == 0;
            if (!running) std::this_thread::sleep_for(50ms);
        }
        if (!running) return "cupsd did not answer within 10 s";
        if (!admin({"lpadmin", "-p", "ztraw", "-E", "-v", "ztcapture:/raw", "-m", "raw"}) ||
            !admin({"lpadmin", "-p", "ztlocked", "-E", "-v", "ztcapture:/locked", "-m", "raw", "-o",
                    "printer-op-policy=locked"}) ||
            (with_default && !admin({"lpadmin", "-d", "ztraw"})))
            return "lpadmin could not set up the queues";
        has_text_queue_ = access("/usr/lib/cups/filter/texttotext", X_OK) == 0 &&
                          admin({"lpadmin", "-p", "zttext", "-E", "-v", "ztcapture:/text", "-m",
                                 "drv:///cupsfilters.drv/textonly.ppd", "-o",
                                 "PrinterEncoding=CP437"});
        const std::string pdf_ppd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
        has_pdf_queue_ = access(pdf_ppd.c_str(), R_OK) == 0 &&
                         access("/usr/lib/cups/filter/texttopdf", X_OK) == 0 &&
                         admin({"lpadmin", "-p", "ztpdf", "-E", "-v", "ztcapture:/pdf", "-P", pdf_ppd});
        return "";
    }

    // An administrative command. A scheduler that has just started now and then drops such
    // a connection ("Unable to connect to server") when many tests run at once: try again.
    static bool admin(const std::vector<std::string>& arguments) {
        for (int tries = 0; tries < 20; ++tries) {
            if (run_quietly(arguments) == 0) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Stops the scheduler by its process id and waits for it.
    void stop() {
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

    // What the backend wrote for the last job of the output (raw, text, pdf).
    std::string output(const std::string& name) const { return file_bytes(folder_ / (name + ".out")); }
    // The backend of output name reports the reason and holds its jobs until released.
    void hold_with_reason(const std::string& name, const std::string& reason) const {
        write_whole_file(folder_ / (name + ".reason"), reason);
    }
    void release(const std::string& name) const {
        std::filesystem::remove(folder_ / (name + ".reason"));
    }
    // Submits a job of a few bytes with lp, as another user of the queue would.
    bool submit_other_job(const std::string& queue) const {
        const std::string file = folder_ / "other.txt";
        write_whole_file(file, "another user's job\n");
        return admin({"lp", "-d", queue, file});
    }
    const std::string& socket() const { return socket_; }
    std::string log() const { return file_bytes(folder_ / "log/error_log"); }
    // How many requests of an operation the scheduler has answered.
    int requests(const std::string& operation) const {
        const std::string access = file_bytes(folder_ / "log/access_log");
        int count = 0;
        for (std::size_t at = access.find(operation); at != std::string::npos;
             at = access.find(operation, at + 1))
            ++count;
        return count;
    }
    bool has_text_queue() const { return has_text_queue_; }
    bool has_pdf_queue() const { return has_pdf_queue_; }
    const ScratchFolder& folder() const { return folder_; }

    // The jobs the scheduler knows of on a queue, once none of them is still pending or
    // printing (bounded: the jobs as they stand after 20 s).
    std::vector<JobRecord> settled_jobs(const char* queue) const {
        std::vector<JobRecord> result;
        for (int tries = 0; tries < 400; ++tries) {
            result.clear();
            cups_job_t* jobs = nullptr;
            const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
            bool active = false;
            for (int i = 0; i < count; ++i) {
                result.push_back({jobs[i].id, jobs[i].state, jobs[i].title ? jobs[i].title : "",
                                  jobs[i].format ? jobs[i].format : ""});
                active = active || jobs[i].state < IPP_JSTATE_STOPPED;
            }
            cupsFreeJobs(count, jobs);
            if (!active) break;
            std::this_thread::sleep_for(50ms);
        }
        return result;
    }

private:
    ScratchFolder folder_;
    std::string socket_;
    pid_t pid_ = 0;
    bool has_text_queue_ = false;
    bool has_pdf_queue_ = false;
};

struct CupsPrinting : ::testing::Test {
    void SetUp() override {
        if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
        const std::string failure = scheduler.start();
        ASSERT_EQ(failure, "");
    }
    PrivateScheduler scheduler;
};

// The code points of a UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::u32string> decode_utf8(const std::string& text) {
    std::u32string result;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                         : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return std::nullopt;
        char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            ch = (ch << 6) | (next & 0x3F);
        }
        result.push_back(ch);
        i += length;
    }
    return result;
}

// A document as the screen shows it, read back from the printout of a text job: each
// character to the code page 437 byte whose glyph it is. Bytes outside the page-shaping
// five (CR, LF, FF, TAB, BS) that a text job sent as themselves would read back as
// themselves only if they were ASCII; so would a byte that was left out.
std::optional<std::string> screen_bytes_of(const std::string& printout) {
    const auto characters = decode_utf8(printout);
    if (!characters) return std::nullopt;
    std::string bytes;
    for (const char32_t ch : *characters) {
        if (ch < 0x20 && ch != '\r' && ch != '\n' && ch != '\f' && ch != '\t' && ch != '\b')
            return std::nullopt;
        const auto byte = unicode_to_cp437(ch);
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

TEST_F(CupsPrinting, TheTwoWaysOnARawQueue) {
    const std::string document = sample_document(130000);
    // Every byte as the glyph the screen shows for it, but for the control bytes that do not
    // shape the page and DEL, whose glyphs no printer's code page has: those are blanks.
    std::string on_paper = document;
    for (char& ch : on_paper) {
        const auto b = static_cast<uint8_t>(ch);
        if ((b < 0x20 && std::string_view("\r\n\f\t\b").find(ch) == std::string_view::npos) || b == 0x7F) ch = ' ';
    }
    struct Case {
        const char* setting;
        bool raw;
    };
    const Case cases[] = {{"cups-raw:ztraw", true}, {"cups-raw", true},
                          {"cups:ztraw", false},    {"cups", false},
                          {nullptr, false}};
    std::size_t jobs_before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        PortRig rig(make_printer_port(c.setting));
        rig.pc.write_file("README.DOC", document);
        rig.printer.print_text_file("README.DOC");
        EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header}));
        EXPECT_EQ(rig.pc.port().last_fault(), "");

        const auto jobs = scheduler.settled_jobs("ztraw");
        ASSERT_EQ(jobs.size(), jobs_before + 1) << "one job for each document";
        jobs_before = jobs.size();
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(jobs.back().title, "ztdocs: README.DOC");
        const std::string printout = scheduler.output("raw");
        if (c.raw) {
            EXPECT_EQ(jobs.back().format, "application/vnd.cups-raw");
            EXPECT_TRUE(printout == document) << "the raw printout differs";
        } else {
            EXPECT_TRUE(jobs.back().format.starts_with("text/plain")) << jobs.back().format;
            EXPECT_NE(printout.find("\xE2\x95\x94"), std::string::npos)
                << "C9h as the box corner the screen shows";
            const auto read_back = screen_bytes_of(printout);
            ASSERT_TRUE(read_back) << "the printout is not UTF-8 text of the screen's glyphs";
            EXPECT_TRUE(*read_back == on_paper) << "the printout is not what the screen shows";
        }
    }
}

// The bytes of code page 437's upper half in a text, by value: the box-drawing characters
// and the letters, which a text-only printer must be given as they are.
std::map<uint8_t, int> high_bytes(const std::string& text) {
    std::map<uint8_t, int> counts;
    for (const char ch : text)
        if (static_cast<uint8_t>(ch) >= 0x80) ++counts[static_cast<uint8_t>(ch)];
    return counts;
}

TEST_F(CupsPrinting, ATextOnlyPrinterThroughTheRealFiltersPrintsTheBoxes) {
    if (!scheduler.has_text_queue()) GTEST_SKIP() << "no text filters (apt-get install cups-filters)";
    const std::string go = file_bytes(samples_folder() + "/GO.DOC");
    const std::string manual = file_bytes(samples_folder() + "/manual/zt-manual.txt");
    ASSERT_FALSE(go.empty());
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(high_bytes(go).empty()) << "GO.DOC draws its boxes";
    PortPc pc(make_printer_port("cups:zttext"));
    Program program(pc);
    const std::vector<uint8_t> manual_bytes(manual.begin(), manual.end());
    const std::vector<uint8_t> packed = lzss_pack_bytes(manual_bytes, ParseMode::optimal);
    pc.write_file("ZT.CMP", std::string(packed.begin(), packed.end()));
    pc.write_file("GO.DOC", go);

    // The filter pages and indents the text; the characters stay.
    pc.type_at_wait("5");
    pc.type_at_wait("P");
    run_program(program, {});
    auto jobs = scheduler.settled_jobs("zttext");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(jobs.back().title, "ztdocs: GO.DOC");
    EXPECT_EQ(high_bytes(scheduler.output("text")), high_bytes(go));
    EXPECT_NE(scheduler.output("text").find("ZANDERTOFT"), std::string::npos);

    pc.type_at_wait("1");
    pc.type_at_wait("P");
    pc.type_at_wait("6");
    const RunResult result = run_program(program, {});
    EXPECT_EQ(result.exit_code, 0);
    jobs = scheduler.settled_jobs("zttext");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(jobs.back().title, "ztdocs: ZT.DOC");
    EXPECT_EQ(high_bytes(scheduler.output("text")), high_bytes(manual));
    EXPECT_EQ(pc.port().last_fault(), "");
}

// Runs a command line through the shell; its output, or nothing when it could not run.
std::optional<std::string> shell_output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
    if (pclose(pipe) != 0) return std::nullopt;
    return text;
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char ch : text) result += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return result + "'";
}

TEST_F(CupsPrinting, APdfPrinterThroughTheRealFiltersGetsTheMenusText) {
    if (!scheduler.has_pdf_queue()) GTEST_SKIP() << "no PDF filters (apt-get install cups-filters)";
    const std::string go = file_bytes(samples_folder() + "/GO.DOC");
    PortRig rig(make_printer_port("cups:ztpdf"));
    rig.pc.write_file("GO.DOC", go);
    rig.printer.print_text_file("GO.DOC");
    const auto jobs = scheduler.settled_jobs("ztpdf");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    const std::string pdf = scheduler.output("pdf");
    // The PDF printer's driver puts a PJL job header before the PDF.
    ASSERT_NE(pdf.find("%PDF-"), std::string::npos)
        << "no PDF came out (" << pdf.size() << " bytes); the scheduler's log:\n" << scheduler.log();
    // texttopdf of some versions embeds its font with no map back to the characters; the
    // text can be read back only where it does not.
    const auto text = shell_output("pdftotext -q " + quoted(scheduler.folder() / "pdf.out") + " -");
    if (!text) GTEST_SKIP() << "pdftotext is not installed (apt-get install poppler-utils)";
    if (text->find("ZANDERTOFT") == std::string::npos)
        GTEST_SKIP() << "this texttopdf's PDF cannot be read back as text (pdffonts: no Unicode map)";
    EXPECT_NE(text->find("\xE2\x95\x94\xE2\x95\x90"), std::string::npos) << *text;
    EXPECT_NE(text->find("\xE2\x95\x91"), std::string::npos) << *text;
}

TEST_F(CupsPrinting, TheStateIsAskedAtMostEveryQuarterSecondWhileSending) {
    PortRig rig(make_printer_port("cups-raw:ztraw"));
    const std::string document = sample_document(200000);
    rig.pc.write_file("README.DOC", document);
    // Slow enough that the document takes about a second to send.
    rig.pc.after_print = [](PortPc& pc, uint8_t) {
        if (pc.print_calls.size() % 20000 == 0) std::this_thread::sleep_for(100ms);
    };
    // The set-up's own requests (lpadmin asks too) are not the port's.
    const int before = scheduler.requests("Get-Printer-Attributes");
    const auto started = std::chrono::steady_clock::now();
    rig.printer.print_text_file("README.DOC");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(scheduler.settled_jobs("ztraw").size(), 1u);
    EXPECT_TRUE(scheduler.output("raw") == document);
    // Following the job at the end reads the queue with each reading of the job.
    const int followed = scheduler.requests("Get-Job-Attributes");
    const int asked = scheduler.requests("Get-Printer-Attributes") - before - followed;
    EXPECT_GE(followed, 1);
    // The ready check, then one reading per quarter second at most.
    EXPECT_GE(asked, 2);
    EXPECT_LE(asked, 2 + took / CupsPrinterPort::status_interval_ms) << "in " << took << " ms";
}

TEST_F(CupsPrinting, AnAbandonedDocumentIsCanceledInTheQueue) {
    PortRig rig(make_printer_port("cups-raw:ztraw"));
    rig.pc.write_file("README.DOC", "abcdefgh");
    rig.pc.after_print = [](PortPc& pc, uint8_t) {
        if (pc.print_calls.size() == 5) pc.type("\x1b\x1b");
    };
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", user_interrupt, confirm_abort}));
    const auto jobs = scheduler.settled_jobs("ztraw");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_CANCELED) << "nothing of it prints behind the user's back";
    EXPECT_EQ(scheduler.output("raw"), "");
}

TEST_F(CupsPrinting, NoJobWithoutABytePrinted) {
    PortRig rig(make_printer_port("cups:ztraw"));
    rig.pc.write_file("EMPTY.DOC", "");
    rig.pc.write_file("CTRLZ.DOC", "\x1a" "after");
    rig.printer.print_text_file("EMPTY.DOC");
    rig.printer.print_text_file("CTRLZ.DOC");
    EXPECT_EQ(rig.pc.documents_ended, 2);
    EXPECT_TRUE(scheduler.settled_jobs("ztraw").empty());
}

// The queue's state as the printer's status, row by row: each condition is made once
// before a document (the ready check, whose prompt is the I/O error one whatever the
// fault) and once while it is being sent (the prompt of the status bit), then cleared; the
// key at each prompt retries and the document comes out whole.
struct StateRow {
    const char* name;
    std::function<bool(const PrivateScheduler&)> make;
    std::function<bool(const PrivateScheduler&)> clear;
    std::function<bool(const QueueState&)> shows;
    uint8_t status;
    const std::string& prompt;
};

bool held_by_reason(const PrivateScheduler& scheduler, const char* reason) {
    scheduler.hold_with_reason("raw", reason);
    return scheduler.submit_other_job("ztraw");
}

TEST_F(CupsPrinting, TheQueuesStateIsThePrinterStatus) {
    const auto reason_row = [](const char* reason, uint8_t status, const std::string& prompt) {
        return StateRow{reason,
                        [reason](const PrivateScheduler& s) { return held_by_reason(s, reason); },
                        [](const PrivateScheduler& s) {
                            s.release("raw");
                            return true;
                        },
                        [reason](const QueueState& q) { return q.has_reason(reason); }, status,
                        prompt};
    };
    const StateRow rows[] = {
        reason_row("media-empty", printer_out_of_paper, paper_prompt),
        reason_row("media-needed", printer_out_of_paper, paper_prompt),
        {"stopped (cupsdisable)",
         [](const PrivateScheduler&) { return PrivateScheduler::admin({"cupsdisable", "ztraw"}); },
         [](const PrivateScheduler&) { return PrivateScheduler::admin({"cupsenable", "ztraw"}); },
         [](const QueueState& q) { return q.state == IPP_PSTATE_STOPPED; }, printer_io_error,
         io_error_prompt},
        {"not accepting jobs (cupsreject)",
         [](const PrivateScheduler&) { return PrivateScheduler::admin({"cupsreject", "ztraw"}); },
         [](const PrivateScheduler&) { return PrivateScheduler::admin({"cupsaccept", "ztraw"}); },
         [](const QueueState& q) { return !q.accepting; }, printer_io_error, io_error_prompt},
        reason_row("offline-report", printer_io_error, io_error_prompt),
        reason_row("shutdown", printer_io_error, io_error_prompt),
        reason_row("door-open", printer_io_error, io_error_prompt),
        reason_row("cover-open", printer_io_error, io_error_prompt),
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(eventually([] { return queue_state("ztraw").clear(); }));
        PortRig rig(make_printer_port("cups-raw:ztraw"));
        rig.pc.write_file("README.DOC", "abcdef");
        const auto make = [&] {
            ASSERT_TRUE(row.make(scheduler));
            ASSERT_TRUE(eventually([&] { return row.shows(queue_state("ztraw")); }));
            // Past the port's cached answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(CupsPrinterPort::status_interval_ms + 50));
        };
        const auto clear = [&] {
            ASSERT_TRUE(row.clear(scheduler));
            ASSERT_TRUE(eventually([] { return queue_state("ztraw").clear(); }));
        };
        std::vector<uint8_t> faults;
        std::string reason_at_fault;
        bool cleared_at_ready_check = false;
        rig.pc.on_key_wait = [&] {
            if (cleared_at_ready_check) return;
            cleared_at_ready_check = true;
            clear();
            rig.pc.type("r");
        };
        rig.pc.after_print = [&](PortPc& pc, uint8_t status) {
            if (status & printer_fault_mask) {
                faults.push_back(status);
                reason_at_fault = pc.port().last_fault();
                clear();
                pc.press(key('r'));
            } else if (pc.print_calls.size() == 2) {
                make();
            }
        };
        make();
        rig.printer.print_text_file("README.DOC");

        EXPECT_EQ(shown_lines(rig.pc),
                  (Lines{"", "", readme_header, "", io_error_prompt, "", row.prompt, printing_again}));
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0] & printer_fault_mask, row.status);
        EXPECT_EQ(rig.pc.print_calls, "abccdef") << "the byte refused is sent again";
        EXPECT_TRUE(reason_at_fault.starts_with("ztraw: ")) << reason_at_fault;
        EXPECT_EQ(rig.pc.port().last_fault(), "") << "the document printed at last";
        const auto jobs = scheduler.settled_jobs("ztraw");
        ASSERT_FALSE(jobs.empty());
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(scheduler.output("raw"), "abcdef");
    }
}

TEST_F(CupsPrinting, QueuesThatCannotPrintShowTheReadyPromptAndSayWhy) {
    struct Case {
        const char* setting;
        std::string fault;
    };
    const Case cases[] = {
        {"cups:nosuch", "nosuch: The printer or class does not exist."},
        {"cups-raw:nosuch", "nosuch: The printer or class does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        PortRig rig(make_printer_port(c.setting));
        expect_not_ready_twice(rig);
        EXPECT_EQ(rig.pc.port().last_fault(), c.fault);
    }
}

TEST_F(CupsPrinting, ARefusedJobIsCancelledAndItsReasonKept) {
    PortRig rig(make_printer_port("cups-raw:ztraw"));
    const std::string document = sample_document(max_request_bytes + 100000);
    rig.pc.write_file("README.DOC", document);
    // The scheduler may refuse the data as it comes (the I/O error prompt, answered with
    // Esc) or the document at its end, after the last byte, with nothing on the screen.
    rig.pc.after_print = [](PortPc& pc, uint8_t status) {
        if (status & printer_fault_mask) pc.press(esc);
    };
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(rig.pc.keys_left(), 0u);
    const Lines lines = shown_lines(rig.pc);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], readme_header);
    EXPECT_TRUE(lines.size() == 3 || lines == (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_TRUE(rig.pc.port().last_fault().starts_with("ztraw: job ")) << rig.pc.port().last_fault();
    for (const JobRecord& job : scheduler.settled_jobs("ztraw")) {
        SCOPED_TRACE("job " + std::to_string(job.id));
        EXPECT_TRUE(job.state == IPP_JSTATE_CANCELED || job.state == IPP_JSTATE_ABORTED)
            << "a refused job ends, never left waiting for its data: state " << job.state;
    }
    EXPECT_EQ(scheduler.output("raw"), "");
}

TEST_F(CupsPrinting, AJobRefusedAtItsCreationIsTheIoErrorPrompt) {
    PortRig rig(make_printer_port("cups:ztlocked"));
    rig.pc.write_file("README.DOC", "text");
    rig.pc.after_print = [](PortPc& pc, uint8_t status) {
        if (status & printer_fault_mask) pc.press(esc);
    };
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.keys_left(), 0u);
    EXPECT_TRUE(rig.pc.port().last_fault().starts_with("ztlocked: the queue would not take the job: "))
        << rig.pc.port().last_fault();
    EXPECT_TRUE(scheduler.settled_jobs("ztlocked").empty());
}

TEST_F(CupsPrinting, ASchedulerThatStopsShowsTheReadyPrompt) {
    PortRig rig(make_printer_port("cups-raw:ztraw"));
    rig.pc.write_file("README.DOC", "first");
    rig.printer.print_text_file("README.DOC");
    ASSERT_EQ(scheduler.settled_jobs("ztraw").size(), 1u);
    EXPECT_EQ(scheduler.output("raw"), "first");

    scheduler.stop();
    rig.console.clear_screen();
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.print_calls, "first");
    EXPECT_EQ(rig.pc.port().last_fault(),
              "ztraw: no print scheduler is listening at " + scheduler.socket());
}

TEST(CupsWithoutDefault, NoDefaultDestinationIsTheReadyPrompt) {
    if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
    PrivateScheduler scheduler;
    ASSERT_EQ(scheduler.start(/*with_default=*/false), "");
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    PortRig rig(make_printer_port("cups"));
    rig.pc.write_file("README.DOC", "text");
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.print_calls, "");
    EXPECT_TRUE(rig.pc.port().last_fault().starts_with("cups: ")) << rig.pc.port().last_fault();
    EXPECT_NE(rig.pc.port().last_fault().find("efault"), std::string::npos)
        << rig.pc.port().last_fault();
}

bool have_program() { return access(e2e::program_path().c_str(), X_OK) == 0; }

// The program from its menu in tmux, printing README.DOC through a queue; what it wrote on
// standard error, once it has ended. at_prompt: the printer fault prompt shows and is
// answered with Esc.
struct MenuPrint {
    std::string setting;
    bool at_prompt = false;
};

std::optional<std::string> print_from_menu(const PrivateScheduler& scheduler, const MenuPrint& how,
                                           const std::string& readme) {
    ScratchFolder folder;
    chmod(folder.path().c_str(), 0755);
    write_whole_file(folder / "README.DOC", readme);
    const std::string command = "trap 'true' INT; ZT_PRINTER=" + quoted(how.setting) +
                                " CUPS_SERVER=" + quoted(scheduler.socket()) +
                                " TERM=tmux-256color LC_ALL=C.UTF-8 " + quoted(e2e::program_path()) +
                                " 2> err; echo $? > rc; sleep 60";
    e2e::TmuxDriver run;
    e2e::PaneOptions options;
    options.working_dir = folder.path();
    run.start({"/bin/sh", "-c", command}, options);
    const std::string menu_prompt = "Enter an option (1-6):";
    EXPECT_TRUE(run.wait_for_text(menu_prompt)) << run.screen_text();
    run.type("2");
    EXPECT_TRUE(run.wait_for_text("\"P\" to print")) << run.screen_text();
    run.type("P");
    if (how.at_prompt) {
        EXPECT_TRUE(run.wait_for_text("Printer I/O Error. Press Any Key to Retry.")) << run.screen_text();
        EXPECT_EQ(file_bytes(folder / "err"), "") << "nothing on standard error while the screen is up";
        run.type("\x1b");
    }
    // The menu comes back on a cleared screen once the document has been printed.
    EXPECT_TRUE(run.wait_until([&] {
        const std::string shown = run.screen_text();
        return shown.find(menu_prompt) != std::string::npos && shown.find("to print") == std::string::npos;
    })) << run.screen_text();
    run.type("6");
    // The shell's echo writes the status and its line feed at once.
    const auto status = run.wait_for_file(folder / "rc", [](const std::string& text) {
        return !text.empty() && text.back() == '\n';
    });
    if (status != "0\n") return std::nullopt;
    return file_bytes(folder / "err");
}

TEST_F(CupsPrinting, TheProgramPrintsADocumentFromItsMenu) {
    if (!have_program()) GTEST_SKIP() << "the ztdocs program is not built";
    if (const auto reason = e2e::TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
    const std::string readme = sample_document(30000);
    const auto err = print_from_menu(scheduler, {"cups-raw:ztraw"}, readme);
    ASSERT_TRUE(err) << "the program did not end with 0";
    EXPECT_EQ(*err, "");
    const auto jobs = scheduler.settled_jobs("ztraw");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(scheduler.output("raw") == readme) << "the output differs";
}

TEST_F(CupsPrinting, TheProgramSaysWhyThePrinterFailedOnceItHasEnded) {
    if (!have_program()) GTEST_SKIP() << "the ztdocs program is not built";
    if (const auto reason = e2e::TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
    auto err = print_from_menu(scheduler, {"cups:nosuch", true}, "text");
    ASSERT_TRUE(err) << "the program did not end with 0";
    EXPECT_EQ(*err, "ztdocs: printer: nosuch: The printer or class does not exist.\n");

    scheduler.stop();
    err = print_from_menu(scheduler, {"cups:ztraw", true}, "text");
    ASSERT_TRUE(err) << "the program did not end with 0";
    EXPECT_EQ(*err, "ztdocs: printer: ztraw: no print scheduler is listening at " +
                        scheduler.socket() + "\n");
}

// No scheduler at all: CUPS_SERVER names a socket nobody listens on.
TEST(CupsWithoutScheduler, TheReadyPromptAppearsAndEscAbandons) {
    ScratchFolder folder;
    const std::string socket = folder / "nobody.sock";
    cupsSetServer(socket.c_str());
    PortRig rig(make_printer_port(nullptr));
    rig.pc.write_file("README.DOC", "text");
    rig.pc.press(extended(0x3B));
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.print_calls, "");
    EXPECT_EQ(rig.pc.port().print('x'), printer_io_error) << "no job without a scheduler";
    EXPECT_EQ(rig.pc.port().last_fault(), "cups: no print scheduler is listening at " + socket);
    cupsSetServer(nullptr);
}

TEST(CupsWithoutLibrary, ThePrinterIsNotReadyAndTheReasonSaysSo) {
    PortRig rig(std::make_unique<CupsPrinterPort>("office", CupsJobFormat::text, PrinterWaitHook{},
                                                  "libzt-no-such-cups.so.2"));
    rig.pc.write_file("README.DOC", "text");
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.port().print('x'), printer_io_error);
    const std::string fault = rig.pc.port().last_fault();
    EXPECT_TRUE(fault.starts_with("office: libcups cannot be loaded: libzt-no-such-cups.so.2"))
        << fault;
}

}  // namespace
}  // namespace zt::test
