// Printing through a CUPS scheduler of the test's own (see support/private_cups.h).

#include <cups/cups.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <signal.h>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "text/cp437.h"
#include "printer/printer_ports.h"
#include "pc_services/keys.h"
#include "../port_pc.h"
#include "support/print_screen.h"
#include "shell/program.h"
#include "support/private_cups.h"
#include "support/program_run.h"
#include "support/tmux_driver.h"
#include "ztpack/packer.h"

namespace zt::test {
namespace {

using namespace std::chrono_literals;

struct CupsPrinting : ::testing::Test {
    void SetUp() override {
        if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
        const std::string failure = scheduler.start();
        ASSERT_EQ(failure, "");
    }
    PrivateScheduler scheduler;
};

// The bytes reach the port one at a time, or in runs as the Linux PC sends a document.
struct CupsSending : CupsPrinting, ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(ByteByByteAndInRuns, CupsSending, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InRuns" : "ByteByByte";
                         });

// The five control characters that a text job sends as they are: CR, LF, FF, TAB and BS
// shape the page.
bool shapes_page(char32_t ch) {
    return ch == '\r' || ch == '\n' || ch == '\f' || ch == '\t' || ch == '\b';
}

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
        if (ch < 0x20 && !shapes_page(ch)) return std::nullopt;
        const auto byte = unicode_to_cp437(ch);
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

// A short README.DOC printed through the setting comes out whole, in one job, on the queue
// whose backend writes output.
void expect_printed_once(const PrivateScheduler& scheduler, const char* setting, const char* queue,
                         const std::string& output) {
    PortRig rig(make_printer_port(setting), PortClock::real);
    rig.pc.write_file("README.DOC", "short\r\n");
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header}));
    EXPECT_EQ(rig.pc.port().last_fault(), "");
    const auto jobs = scheduler.settled_jobs(queue);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(scheduler.output(output), "short\r\n");
}

TEST_P(CupsSending, TheTwoWaysOnARawQueue) {
    const std::string document = sample_document(130000);
    // Every byte as the glyph the screen shows for it, but for the control bytes that do not
    // shape the page and DEL, whose glyphs no printer's code page has: those are blanks.
    std::string on_paper = document;
    for (char& ch : on_paper) {
        const auto b = static_cast<uint8_t>(ch);
        if ((b < 0x20 && !shapes_page(b)) || b == 0x7F) ch = ' ';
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
        PortRig rig(make_printer_port(c.setting), PortClock::real);
        rig.pc.sends_runs = GetParam();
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
    PortPc pc(make_printer_port("cups:zttext"), PortClock::real);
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

// A document with every control byte that does not shape the page, and DEL: a text-only
// printer's filter, which drops the whole job on a glyph its code page lacks, prints it all,
// blanks in their places.
TEST_F(CupsPrinting, ControlBytesCostATextOnlyPrinterNothing) {
    if (!scheduler.has_text_queue()) GTEST_SKIP() << "no text filters (apt-get install cups-filters)";
    std::string document = "first line\r\n";
    std::string expected_line;
    for (int b = 0; b < 0x20; ++b) {
        // Ctrl-Z ends a text.
        if (b == text_end_byte || shapes_page(static_cast<char32_t>(b))) continue;
        document += "x";
        document.push_back(static_cast<char>(b));
        expected_line += "x ";
    }
    document += "y\x7Fz\r\n\xC9\xCD\xBB box and \x82 accent\r\nlast line\r\n";
    expected_line += "y z";
    PortRig rig(make_printer_port("cups:zttext"), PortClock::real);
    rig.pc.write_file("README.DOC", document);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header}));
    const auto jobs = scheduler.settled_jobs("zttext");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    const std::string printout = scheduler.output("text");
    for (const std::string& part : {std::string("first line"), expected_line,
                                    std::string("\xC9\xCD\xBB box and \x82 accent"),
                                    std::string("last line")})
        EXPECT_NE(printout.find(part), std::string::npos)
            << "missing: " << part << "\nin:\n" << printout << "\nthe scheduler's log:\n" << scheduler.log();
}

// A text-only printer's filter converts the text into the printer's code page and drops the
// whole job at a character the code page lacks: the order form's box lines and letters go as
// look-alikes where the queue's code page (its PPD's default, or the user's option for it)
// has no glyph for them, and the job prints.
TEST_F(CupsPrinting, ATextOnlyPrinterGetsWhatItsCodePageCarries) {
    if (!scheduler.has_text_queue()) GTEST_SKIP() << "no text filters (apt-get install cups-filters)";
    // The driver's default code page, ASCII.
    ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-p", "ztascii", "-E", "-v", "ztcapture:/ascii",
                                         "-m", "drv:///cupsfilters.drv/textonly.ppd"}));
    ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-p", "ztlatin", "-E", "-v", "ztcapture:/latin",
                                         "-m", "drv:///cupsfilters.drv/textonly.ppd"}));
    const std::string order = file_bytes(samples_folder() + "/ORDER.DOC");
    ASSERT_NE(order.find('\x82'), std::string::npos) << "the order form's accented letter";
    ASSERT_NE(order.find('\xC4'), std::string::npos) << "the order form's box lines";
    struct Case {
        const char* queue;
        const char* output;
        // The user's lpoptions.
        const char* lpoptions;
        // What the box line C4h and the letter 82h come out as.
        std::string line;
        std::string letter;
    };
    const Case cases[] = {
        {"ztascii", "ascii", "", "-", "e"},
        {"ztlatin", "latin", "Dest ztlatin PrinterEncoding=ISO-8859-1\n", "-", "\xE9"},
        {"zttext", "text", "", "\xC4", "\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        UserSetting user;
        user.user_lpoptions = c.lpoptions;
        as_user(scheduler, user, [&] {
            PortRig rig(make_printer_port((std::string("cups:") + c.queue).c_str()), PortClock::real);
            rig.pc.write_file("ORDER.DOC", order);
            rig.printer.print_text_file("ORDER.DOC");
            EXPECT_EQ(rig.pc.port().last_fault(), "");
        });
        const auto jobs = scheduler.settled_jobs(c.queue);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
        const std::string printout = scheduler.output(c.output);
        EXPECT_NE(printout.find("ORDER FORM"), std::string::npos) << printout;
        EXPECT_NE(printout.find(c.line + c.line + c.line), std::string::npos) << printout;
        EXPECT_NE(printout.find(c.letter), std::string::npos) << printout;
    }
}

// A text-only printer's filter breaks the text into the printer's own pages (66 lines with
// margins of 2 as its driver comes): no form feed of the program's own comes between.
TEST_F(CupsPrinting, ATextOnlyPrinterMakesItsOwnPages) {
    if (!scheduler.has_text_queue()) GTEST_SKIP() << "no text filters (apt-get install cups-filters)";
    std::string document;
    for (int line = 1; line <= 70; ++line) document += "line " + std::to_string(line) + "\r\n";
    PortRig rig(make_printer_port("cups:zttext"), PortClock::real);
    rig.pc.write_file("README.DOC", document);
    rig.printer.print_text_file("README.DOC");
    ASSERT_EQ(scheduler.settled_jobs("zttext").size(), 1u);
    const std::string printout = scheduler.output("text");
    const std::size_t line_66 = printout.find("line 66");
    const std::size_t line_67 = printout.find("line 67");
    ASSERT_NE(line_66, std::string::npos) << printout;
    ASSERT_NE(line_67, std::string::npos) << printout;
    EXPECT_EQ(printout.substr(line_66, line_67 - line_66).find('\f'), std::string::npos) << printout;
    EXPECT_NE(printout.find('\f'), std::string::npos) << "the filter's own page break";
}

// A page of up to 66 lines of 80 characters, the page that text for a PC printer was
// written for, is one sheet of Letter and of A4 through a PDF printer's filters with the
// printer's own margins: the manual's 50 pages of up to 61 lines, and full pages.
TEST_F(CupsPrinting, APageIsASheetOfLetterAndOfA4) {
    if (!scheduler.has_pdf_queues()) GTEST_SKIP() << "no PDF filters (apt-get install cups-filters)";
    const std::string manual = file_bytes(samples_folder() + "/manual/zt-manual.txt");
    ASSERT_EQ(std::count(manual.begin(), manual.end(), '\f'), 49) << "the manual's 50 pages";
    std::string full_page;
    for (int line = 0; line < 66; ++line)
        full_page += std::to_string(10 + line) + std::string(78, 'x') + (line < 65 ? "\r\n" : "");
    const std::string full_pages = full_page + "\f" + full_page + "\f" + full_page + "\r\n";
    struct Document {
        const char* name;
        const std::string& text;
        int sheets;
    };
    struct Queue {
        const char* name;
        const char* output;
        const char* page_size;
    };
    for (const Document& d : {Document{"the manual", manual, 50}, Document{"full pages", full_pages, 3}}) {
        for (const Queue& q : {Queue{"ztpdf", "pdf", "612 x 792"}, Queue{"ztpdfa4", "pdfa4", "595 x 842"}}) {
            SCOPED_TRACE(std::string(d.name) + " on " + q.name);
            PortRig rig(make_printer_port((std::string("cups:") + q.name).c_str()), PortClock::real);
            rig.pc.write_file("ZT.DOC", d.text);
            rig.printer.print_text_file("ZT.DOC");
            const auto jobs = scheduler.settled_jobs(q.name);
            ASSERT_FALSE(jobs.empty());
            EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
            EXPECT_EQ(jobs.back().sheets, d.sheets) << "as the scheduler counted them";
            const auto info = shell_output("pdfinfo " + quoted(scheduler.output_path(q.output)));
            if (!info) GTEST_SKIP() << "pdfinfo is not installed (apt-get install poppler-utils)";
            EXPECT_NE(info->find("Pages:           " + std::to_string(d.sheets) + "\n"),
                      std::string::npos) << *info;
            EXPECT_NE(info->find(q.page_size), std::string::npos) << *info;
        }
    }
}

// A document without form feeds breaks its pages every 66 lines, as on the PC printer's
// form, whatever the sheet would hold (80 lines of Letter, 85 of A4 at 8 lines an inch); a
// form feed of its own at or before the 66th line starts the page anew, with no empty page.
TEST_F(CupsPrinting, ADocumentWithoutFormFeedsBreaksEvery66Lines) {
    if (!scheduler.has_pdf_queues()) GTEST_SKIP() << "no PDF filters (apt-get install cups-filters)";
    const auto lines = [](int count) {
        std::string text;
        for (int line = 1; line <= count; ++line) text += "line " + std::to_string(line) + "\r\n";
        return text;
    };
    struct Document {
        const char* name;
        std::string text;
        // The lines on each page of the PDF.
        std::vector<int> pages;
    };
    const Document documents[] = {
        {"67 lines", lines(67), {66, 1}},
        {"132 lines", lines(132), {66, 66}},
        {"133 lines", lines(133), {66, 66, 1}},
        {"a form feed after line 66", lines(66) + "\f" + lines(10), {66, 10}},
        {"a form feed after line 10", lines(10) + "\f" + lines(67), {10, 66, 1}},
    };
    struct Queue {
        const char* name;
        const char* output;
    };
    for (const Document& d : documents) {
        for (const Queue& q : {Queue{"ztpdf", "pdf"}, Queue{"ztpdfa4", "pdfa4"}}) {
            SCOPED_TRACE(std::string(d.name) + " on " + q.name);
            PortRig rig(make_printer_port((std::string("cups:") + q.name).c_str()), PortClock::real);
            rig.pc.write_file("ORDER.DOC", d.text);
            rig.printer.print_text_file("ORDER.DOC");
            EXPECT_EQ(rig.pc.port().last_fault(), "");
            const auto jobs = scheduler.settled_jobs(q.name);
            ASSERT_FALSE(jobs.empty());
            EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
            const std::string pdf = scheduler.output_path(q.output);
            const auto pages = PrivateIppPrinter::pdf_pages(pdf);
            if (!pages) GTEST_SKIP() << "pdfinfo is not installed (apt-get install poppler-utils)";
            ASSERT_EQ(*pages, static_cast<int>(d.pages.size()));
            // The lines of each page, counted in its text (which some texttopdf fonts do not
            // map back to the characters: the lines are there all the same).
            for (int page = 1; page <= *pages; ++page) {
                const auto text = shell_output("pdftotext -q -layout -f " + std::to_string(page) +
                                               " -l " + std::to_string(page) + " " + quoted(pdf) + " -");
                if (!text) GTEST_SKIP() << "pdftotext is not installed (apt-get install poppler-utils)";
                int shown = 0;
                for (std::size_t at = 0; at < text->size();) {
                    std::size_t end = text->find('\n', at);
                    if (end == std::string::npos) end = text->size();
                    if (text->find_first_not_of(" \f", at) < end) ++shown;
                    at = end + 1;
                }
                EXPECT_EQ(shown, d.pages[page - 1]) << "page " << page << ":\n" << *text;
            }
        }
    }
}

TEST_F(CupsPrinting, APdfPrinterThroughTheRealFiltersGetsTheMenusText) {
    if (!scheduler.has_pdf_queues()) GTEST_SKIP() << "no PDF filters (apt-get install cups-filters)";
    const std::string go = file_bytes(samples_folder() + "/GO.DOC");
    PortRig rig(make_printer_port("cups:ztpdf"), PortClock::real);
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
    PortRig rig(make_printer_port("cups-raw:ztraw"), PortClock::real);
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
    // The destination's lookup and the ready check, then one reading per quarter second at
    // most.
    EXPECT_GE(asked, 3);
    EXPECT_LE(asked, 3 + took / CupsPrinterPort::status_interval_ms) << "in " << took << " ms";
}

TEST_F(CupsPrinting, AnAbandonedDocumentIsCanceledInTheQueue) {
    PortRig rig(make_printer_port("cups-raw:ztraw"), PortClock::real);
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
    PortRig rig(make_printer_port("cups:ztraw"), PortClock::real);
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
        PortRig rig(make_printer_port("cups-raw:ztraw"), PortClock::real);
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

// Why the printer failed names each cause once and ends with the queue's own message, the
// administrator's for a stopped queue.
TEST_F(CupsPrinting, TheReasonCarriesTheQueuesMessage) {
    ASSERT_TRUE(PrivateScheduler::admin({"cupsdisable", "-r", "Toner is being replaced", "ztraw"}));
    ASSERT_TRUE(eventually([] { return queue_state("ztraw").state == IPP_PSTATE_STOPPED; }));
    PortRig rig(make_printer_port("cups-raw:ztraw"), PortClock::real);
    rig.pc.write_file("README.DOC", "text");
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.port().last_fault(), "ztraw: the queue is stopped: Toner is being replaced");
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
        PortRig rig(make_printer_port(c.setting), PortClock::real);
        expect_not_ready_twice(rig);
        EXPECT_EQ(rig.pc.port().last_fault(), c.fault);
    }
}

TEST_F(CupsPrinting, ARefusedJobIsCancelledAndItsReasonKept) {
    PortRig rig(make_printer_port("cups-raw:ztraw"), PortClock::real);
    const std::string document = sample_document(max_request_bytes + 100000);
    rig.pc.write_file("README.DOC", document);
    // The scheduler may refuse the data as it comes or the document at its end: the I/O
    // error prompt either way, answered with Esc.
    const auto answer = [](PortPc& pc, uint8_t status) {
        if (status & printer_fault_mask) pc.press(esc);
    };
    rig.pc.after_print = answer;
    rig.pc.after_end = answer;
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(rig.pc.keys_left(), 0u);
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_TRUE(rig.pc.port().last_fault().starts_with("ztraw: job ")) << rig.pc.port().last_fault();
    for (const JobRecord& job : scheduler.settled_jobs("ztraw")) {
        SCOPED_TRACE("job " + std::to_string(job.id));
        EXPECT_TRUE(job.state == IPP_JSTATE_CANCELED || job.state == IPP_JSTATE_ABORTED)
            << "a refused job ends, never left waiting for its data: state " << job.state;
    }
    EXPECT_EQ(scheduler.output("raw"), "");
}

// A scheduler that restarts while a document is being sent breaks its job off: the next
// try cancels what is left of it and sends the whole document as a new job, once.
TEST_P(CupsSending, AJobThatBreaksOffIsSentAgainWhole) {
    PortRig rig(make_printer_port("cups-raw:ztraw"), PortClock::real);
    rig.pc.sends_runs = GetParam();
    const std::string document = sample_document(300000);
    rig.pc.write_file("README.DOC", document);
    bool restarted = false;
    std::vector<std::string> faults;
    rig.pc.after_print = [&](PortPc& pc, uint8_t status) {
        if (status & printer_fault_mask) {
            faults.push_back(pc.port().last_fault());
            pc.press(key('r'));
        } else if (!restarted && pc.print_calls.size() >= 100000) {
            restarted = true;
            ASSERT_EQ(scheduler.restart(), "");
        }
    };
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt, printing_again}));
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults.size(), 1u) << faults.back();
    EXPECT_TRUE(faults.front().starts_with("ztraw: job 1 broke off")) << faults.front();
    const auto jobs = scheduler.settled_jobs("ztraw");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs.front().state, IPP_JSTATE_COMPLETED) << "the broken job printed nothing";
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(scheduler.output("raw") == document)
        << "the new job held " << scheduler.output("raw").size() << " of " << document.size()
        << " bytes";
    EXPECT_EQ(rig.pc.port().last_fault(), "") << "the document printed at last";
}

// A queue deleted and made again while the job waits there takes the job with it: the next
// try sends the whole document to the new queue.
TEST_F(CupsPrinting, AJobLostWithItsQueueIsSentAgainWhole) {
    // The pauses before the resends pass at once.
    PortRig rig(make_printer_port("cups-raw:ztraw"));
    rig.pc.write_file("README.DOC", "the whole document\r\n");
    // Another user's job holds the printer: ours waits behind it.
    scheduler.hold_with_reason("raw", "toner-low-report");
    ASSERT_TRUE(scheduler.submit_other_job("ztraw"));
    std::vector<std::string> faults;
    rig.pc.after_end = [&](PortPc& pc, uint8_t status) {
        if ((status & printer_fault_mask) == 0) return;
        faults.push_back(pc.port().last_fault());
        if (faults.size() > 1) return;
        ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-x", "ztraw"}));
        scheduler.release("raw");
        ASSERT_TRUE(PrivateScheduler::admin(
            {"lpadmin", "-p", "ztraw", "-E", "-v", "ztcapture:/raw", "-m", "raw"}));
    };
    rig.printer.print_text_file("README.DOC");
    // The time-out's resends found the job gone, and then sent it again.
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header}));
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_TRUE(faults[0].starts_with("ztraw: the printer has not taken job 2")) << faults[0];
    EXPECT_TRUE(faults[1].starts_with("ztraw: ")) << faults[1];
    const auto jobs = scheduler.settled_jobs("ztraw");
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED) << "the new queue's";
    EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(),
                            [](const JobRecord& job) { return job.state == IPP_JSTATE_COMPLETED; }),
              1);
    EXPECT_EQ(scheduler.output("raw"), "the whole document\r\n");
}

// A job held in the queue is the time-out, its reason says why it is held, and a key at the
// prompt waits again: released meanwhile, it prints.
TEST_F(CupsPrinting, AHeldJobIsTheTimeOutAndSaysWhy) {
    ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-p", "ztheld", "-E", "-v", "ztcapture:/held",
                                         "-m", "raw", "-o", "job-hold-until-default=indefinite"}));
    // The pauses before the resends pass at once.
    PortRig rig(make_printer_port("cups-raw:ztheld"));
    rig.pc.write_file("README.DOC", "held document\r\n");
    std::vector<std::string> reasons;
    rig.pc.on_key_wait = [&] {
        reasons.push_back(rig.pc.port().last_fault());
        if (reasons.size() > 1) {
            rig.pc.press(esc);
            return;
        }
        const auto jobs = scheduler.jobs("ztheld");
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs.back().hold_until, "indefinite");
        ASSERT_TRUE(PrivateScheduler::admin({"lp", "-i", std::to_string(jobs.back().id), "-H", "resume"}));
        rig.pc.press(key('r'));
    };
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", timed_out_prompt, printing_again}));
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons.front(), "ztheld: job 1 is held (job-hold-until indefinite)");
    const auto jobs = scheduler.settled_jobs("ztheld");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(scheduler.output("held"), "held document\r\n");
    EXPECT_EQ(rig.pc.port().last_fault(), "") << "the document printed at last";
}

// A job that the queue forwards to another print server, whose queue is stopped, waits
// there: the time-out, with the far server named in its reason; once the far queue takes it,
// a key waits again and it prints there.
TEST(CupsForwarding, AJobForwardedToAStoppedServerPrintsWhenItTakesIt) {
    if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
    PrivateScheduler far;
    const int port = free_loopback_port();
    ASSERT_EQ(far.start(true, max_request_bytes, port), "");
    ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-p", "remote", "-E", "-v", "ztcapture:/remote",
                                         "-m", "raw"}));
    ASSERT_TRUE(PrivateScheduler::admin({"cupsdisable", "remote"}));
    PrivateScheduler near;
    ASSERT_EQ(near.start(), "");
    ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-p", "ztfwd", "-E", "-v",
                                         "ipp://127.0.0.1:" + std::to_string(port) + "/printers/remote",
                                         "-m", "raw"}));
    PortRig rig(make_printer_port("cups-raw:ztfwd"));
    rig.pc.write_file("README.DOC", "forwarded document\r\n");
    std::vector<std::string> reasons;
    rig.pc.on_key_wait = [&] {
        reasons.push_back(rig.pc.port().last_fault());
        if (reasons.size() == 1) {
            EXPECT_TRUE(far.output("remote").empty()) << "nothing printed at the far end yet";
            ASSERT_TRUE(PrivateScheduler::admin({"cupsenable", "-h", far.socket(), "remote"}));
        }
        // The far scheduler's answer reaches the near one at its own pace.
        rig.pc.press(reasons.size() < 8 ? key('r') : esc);
    };
    rig.printer.print_text_file("README.DOC");
    ASSERT_FALSE(reasons.empty()) << "the time-out prompt came";
    // With the far printer's message, or the far job's state once the backend has heard it.
    EXPECT_TRUE(reasons.front().starts_with(
        "ztfwd: the print server that job 1 was forwarded to has not taken it"))
        << reasons.front();
    EXPECT_EQ(rig.pc.documents_abandoned, 0);
    EXPECT_EQ(far.output("remote"), "forwarded document\r\n");
    EXPECT_EQ(rig.pc.port().last_fault(), "") << "the document printed at last";
}

TEST_F(CupsPrinting, AJobRefusedAtItsCreationIsTheIoErrorPrompt) {
    PortRig rig(make_printer_port("cups:ztlocked"), PortClock::real);
    rig.pc.write_file("README.DOC", "text");
    rig.pc.after_print = [](PortPc& pc, uint8_t status) {
        if (status & printer_fault_mask) pc.press(esc);
    };
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.keys_left(), 0u);
    EXPECT_EQ(rig.pc.port().last_fault(),
              "ztlocked: the queue would not take the job: the print server does not let this "
              "user print there");
    EXPECT_TRUE(scheduler.settled_jobs("ztlocked").empty());
}

// Reached over the network, where it cannot know the user by the login, a print server asks
// for a password: the reason says so and what to do, never "Unauthorized" alone.
TEST(CupsOverTheNetwork, AQueueThatWantsAPasswordSaysSo) {
    if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
    PrivateScheduler scheduler;
    const int port = free_loopback_port();
    ASSERT_EQ(scheduler.start(true, max_request_bytes, port), "");
    for (const char* queue : {"ztlocked", "ztmine"}) {
        SCOPED_TRACE(queue);
        if (std::string(queue) == "ztmine") {
            ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-p", "ztmine", "-E", "-v",
                                                 "ztcapture:/mine", "-m", "raw", "-o",
                                                 "printer-op-policy=mine"}));
        }
        as_user(scheduler, {}, [&] {
            PortRig rig(make_printer_port((std::string("cups-raw:") + queue).c_str()), PortClock::real);
            rig.pc.write_file("README.DOC", "text");
            rig.pc.after_print = [](PortPc& pc, uint8_t status) {
                if (status & printer_fault_mask) pc.press(esc);
            };
            rig.printer.print_text_file("README.DOC");
            EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
            EXPECT_EQ(rig.pc.port().last_fault(), std::string(queue) +
                                                      ": the queue would not take the job: " +
                                                      password_wanted);
        }, "127.0.0.1:" + std::to_string(port));
        EXPECT_TRUE(scheduler.settled_jobs(queue).empty());
    }
}

// What the reason advises for a queue that wants a password works: a queue whose policy
// lets the user print (here only the user, whom the scheduler knows by the login on its
// socket) takes the job with no password asked.
TEST_F(CupsPrinting, AQueueThatLetsTheUserPrintWantsNoPassword) {
    ASSERT_TRUE(PrivateScheduler::admin({"lpadmin", "-p", "ztmine", "-E", "-v", "ztcapture:/mine",
                                         "-m", "raw", "-o", "printer-op-policy=mine"}));
    expect_printed_once(scheduler, "cups-raw:ztmine", "ztmine", "mine");
}

TEST_F(CupsPrinting, ASchedulerThatStopsShowsTheReadyPrompt) {
    PortRig rig(make_printer_port("cups-raw:ztraw"), PortClock::real);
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

TEST(CupsWithoutDefault, NoDefaultDestinationIsTheReadyPromptButTheUsersOwnPrints) {
    if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
    PrivateScheduler scheduler;
    ASSERT_EQ(scheduler.start(/*with_default=*/false), "");
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    PortRig rig(make_printer_port("cups"), PortClock::real);
    rig.pc.write_file("README.DOC", "text");
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.print_calls, "");
    EXPECT_TRUE(rig.pc.port().last_fault().starts_with("cups: ")) << rig.pc.port().last_fault();
    EXPECT_NE(rig.pc.port().last_fault().find("efault"), std::string::npos)
        << rig.pc.port().last_fault();

    // With only the user's own default, the document goes there, as with lp.
    UserSetting user;
    user.user_lpoptions = "Default ztraw\n";
    as_user(scheduler, user, [&] { expect_printed_once(scheduler, "cups", "ztraw", "raw"); });
}

TEST_F(CupsPrinting, TheProgramPrintsADocumentFromItsMenu) {
    if (!have_program()) GTEST_SKIP() << "the ztdocs program is not built";
    if (const auto reason = e2e::TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
    const std::string readme = sample_document(30000);
    const auto err = print_from_menu(scheduler, {"cups-raw:ztraw", ""}, readme);
    ASSERT_TRUE(err) << "the program did not end with 0";
    EXPECT_EQ(*err, "");
    const auto jobs = scheduler.settled_jobs("ztraw");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(scheduler.output("raw") == readme) << "the output differs";
}

// At the lowest descriptor limit that the program starts with, the print server's
// connections and its library's files still fit beside the program's own descriptors.
TEST_F(CupsPrinting, TheLowestDescriptorLimitThatStartsStillPrints) {
    if (!have_program()) GTEST_SKIP() << "the ztdocs program is not built";
    if (const auto reason = e2e::TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit here";
    const std::string readme = sample_document(30000);
    for (const char* setting : {"cups-raw:ztraw", "cups:ztraw"}) {
        SCOPED_TRACE(setting);
        // The standard three and the thirteen the program asks for.
        const auto err = print_from_menu(scheduler, {setting, "", 10000, "/usr/bin/prlimit --nofile=16"}, readme);
        ASSERT_TRUE(err) << "the program did not end with 0";
        EXPECT_EQ(*err, "");
        const auto jobs = scheduler.settled_jobs("ztraw");
        ASSERT_FALSE(jobs.empty());
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
        if (std::string(setting) == "cups-raw:ztraw") {
            EXPECT_TRUE(scheduler.output("raw") == readme) << "the output differs";
        }
    }
}

TEST_F(CupsPrinting, TheProgramSaysWhyThePrinterFailedOnceItHasEnded) {
    if (!have_program()) GTEST_SKIP() << "the ztdocs program is not built";
    if (const auto reason = e2e::TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
    auto err = print_from_menu(scheduler, {"cups:nosuch", "Printer I/O Error. Press Any Key to Retry."}, "text");
    ASSERT_TRUE(err) << "the program did not end with 0";
    EXPECT_EQ(*err, "ztdocs: printer: nosuch: The printer or class does not exist.\n");

    scheduler.stop();
    err = print_from_menu(scheduler, {"cups:ztraw", "Printer I/O Error. Press Any Key to Retry."}, "text");
    ASSERT_TRUE(err) << "the program did not end with 0";
    EXPECT_EQ(*err, "ztdocs: printer: ztraw: no print scheduler is listening at " +
                        scheduler.socket() + "\n");
}

// An ending signal while a job is open (the document comes from a pipe that has sent a part
// and then nothing) cancels the job: nothing of it is left to print later.
TEST_F(CupsPrinting, AnEndingSignalInTheMiddleOfAJobCancelsIt) {
    if (!have_program()) GTEST_SKIP() << "the ztdocs program is not built";
    if (const auto reason = e2e::TmuxDriver::unavailable()) GTEST_SKIP() << *reason;
    struct Case {
        const char* name;
        int signal_number;  // 0: Ctrl-C typed
        int status;
    };
    const Case cases[] = {{"Ctrl-C", 0, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t jobs_before = scheduler.jobs("ztraw").size();
        e2e::TmuxDriver run;
        const std::string readme = run.folder() + "/README.DOC";
        ASSERT_EQ(mkfifo(readme.c_str(), 0644), 0);
        // Opened for reading and writing, the pipe has a writer before the program opens it.
        const int writer = open(readme.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const std::string part = "The first part of the document.\r\n";
        ASSERT_EQ(write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        e2e::PaneOptions options;
        options.environment = {{"ZT_PRINTER", "cups-raw:ztraw"}, {"CUPS_SERVER", scheduler.socket()}};
        run.start_program({}, options);
        const auto pid = run.program_pid();
        ASSERT_TRUE(pid);
        ASSERT_TRUE(run.wait_for_text("Enter an option (1-6):")) << run.screen_text();
        run.type("2");
        ASSERT_TRUE(run.wait_for_text("\"P\" to print")) << run.screen_text();
        run.type("P");
        // The job is made at the document's first byte, and waits for the rest.
        ASSERT_TRUE(eventually([&] { return scheduler.jobs("ztraw").size() > jobs_before; }));
        const auto sent = std::chrono::steady_clock::now();
        if (c.signal_number == 0) {
            run.send_keys({"C-c"});
        } else {
            kill(*pid, c.signal_number);
        }
        EXPECT_EQ(run.exit_status(), c.status);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent);
        std::printf("[ measured ] open CUPS job: %s ended the program in %.3f s\n", c.name,
                    took.count());
        // The cancel waits for the scheduler half a second at the most.
        EXPECT_LT(took.count(), 1.0);
        close(writer);
        const auto jobs = scheduler.settled_jobs("ztraw");
        ASSERT_EQ(jobs.size(), jobs_before + 1);
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_CANCELED);
    }
}

// A server on a loopback port that gives every request the same answer, which is not what a
// print server says, and closes the connection.
class OddServer {
public:
    explicit OddServer(std::string answer) : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OddServer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    int port() const { return port_; }

private:
    void serve() {
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The request's head, then the answer; what else comes is not read.
            std::string head;
            char chunk[4096];
            const auto until = std::chrono::steady_clock::now() + 2s;
            while (head.find("\r\n\r\n") == std::string::npos &&
                   std::chrono::steady_clock::now() < until) {
                pollfd in{fd, POLLIN, 0};
                if (poll(&in, 1, 50) <= 0) continue;
                const ssize_t got = read(fd, chunk, sizeof chunk);
                if (got <= 0) break;
                head.append(chunk, static_cast<std::size_t>(got));
            }
            if (write(fd, answer_.data(), answer_.size()) < 0) {
                // The client went: the next one is answered all the same.
            }
            shutdown(fd, SHUT_WR);
            close(fd);
        }
    }

    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A "print server" that answers with a web page, with bytes that are not IPP, or that closes
// the connection in the middle of its answer: the reason says so, and never gives an errno
// left from something else or a bare status number.
TEST(CupsWithAnOddServer, TheReasonSaysWhatTheAnswerWas) {
    struct Case {
        const char* name;
        std::string answer;
        std::string reason;
    };
    const std::string ipp_head = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n";
    const Case cases[] = {
        {"a web page", "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\n<p>no</p>",
         "the print server answered HTTP 404 Not Found, not IPP"},
        {"a web page said to be OK", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 24\r\n\r\n<html><p>hello</p></html>",
         "the print server's answer is not IPP (text/html)"},
        {"bytes that are not IPP", ipp_head + "Content-Length: 12\r\n\r\n\x0e\x6c\x0e\x6c\x00\x00\x00\x01zzzz",
         "the print server's answer broke off or is not IPP"},
        {"an answer cut off", ipp_head + "Content-Length: 400\r\n\r\n\x02\x00\x00\x00\x00\x00",
         "the print server's answer broke off or is not IPP"},
        {"no answer but a closed connection", "",
         "the connection to the print server closed before it answered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OddServer server(c.answer);
        ASSERT_NE(server.port(), 0);
        const std::string address = "127.0.0.1:" + std::to_string(server.port());
        cupsSetServer(address.c_str());
        PortRig rig(make_printer_port("cups:office"), PortClock::real);
        rig.pc.write_file("README.DOC", "text");
        rig.pc.press(esc);
        rig.printer.print_text_file("README.DOC");
        EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt}));
        EXPECT_EQ(rig.pc.port().last_fault(), "office: " + c.reason);
        cupsSetServer(nullptr);
    }
}

// No scheduler at all: CUPS_SERVER names a socket nobody listens on.
TEST(CupsWithoutScheduler, TheReadyPromptAppearsAndEscAbandons) {
    ScratchFolder folder;
    const std::string socket = folder / "nobody.sock";
    cupsSetServer(socket.c_str());
    PortRig rig(make_printer_port(nullptr), PortClock::real);
    rig.pc.write_file("README.DOC", "text");
    rig.pc.press(extended(scan_f1));
    rig.pc.press(esc);
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", io_error_prompt, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.print_calls, "");
    EXPECT_EQ(rig.pc.port().print('x'), printer_io_error) << "no job without a scheduler";
    EXPECT_EQ(rig.pc.port().last_fault(), "cups: no print scheduler is listening at " + socket);
    cupsSetServer(nullptr);
}

// The fixture finds the administrator's tools outside an ordinary user's PATH, and says a
// missing one at once, by name, instead of trying it again and again.
TEST(CupsFixture, FindsItsToolsAndNamesAMissingOneAtOnce) {
    if (!have_scheduler()) GTEST_SKIP() << "cupsd is not installed (apt-get install cups)";
    const char* path = getenv("PATH");
    const std::string before = path ? path : "";
    setenv("PATH", "/usr/bin:/bin", 1);
    EXPECT_TRUE(tool_path("lpadmin").has_value()) << "lpadmin lies in /usr/sbin";
    EXPECT_TRUE(tool_path("cupsd").has_value());
    setenv("PATH", before.c_str(), 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(PrivateScheduler::admin({"zt-no-such-tool", "-x"}),
                            "zt-no-such-tool is not installed");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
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
