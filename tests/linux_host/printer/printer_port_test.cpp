#include <fcntl.h>
#include <signal.h>
#include <linux/lp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "printer/printer_ports.h"
#include "shell/program.h"
#include "support/program_run.h"
#include "ztpack/packer.h"
#include "port_pc.h"
#include "support/print_screen.h"

namespace zt::test {
namespace {



TEST(PrinterPortChoice, TheSettingPicksThePort) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    enum class Kind { cups_text, cups_raw, device, file };
    struct Case {
        std::string setting;
        bool null_setting;
        Kind kind;
    };
    const Case cases[] = {
        {"", true, Kind::cups_text},
        {"", false, Kind::cups_text},
        {"cups", false, Kind::cups_text},
        {"cups:office", false, Kind::cups_text},
        {"cups-raw", false, Kind::cups_raw},
        {"cups-raw:office", false, Kind::cups_raw},
        {"CUPS", false, Kind::cups_text},
        {"Cups:Office", false, Kind::cups_text},
        {"CUPS-RAW", false, Kind::cups_raw},
        {"cUpS-rAw:office", false, Kind::cups_raw},
        {"cups-rawer", false, Kind::file},
        {"CUPSFILE", false, Kind::file},
        {"./cups", false, Kind::file},
        {"cupsfile", false, Kind::file},
        {"/dev/null", false, Kind::device},
        {fifo, false, Kind::device},
        {folder / "out.prn", false, Kind::file},
        {folder.path(), false, Kind::file},
        {"relative.prn", false, Kind::file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.null_setting ? "unset" : "\"" + c.setting + "\"");
        const auto port = make_printer_port(c.null_setting ? nullptr : c.setting.c_str());
        ASSERT_NE(port, nullptr);
        const auto* cups = dynamic_cast<CupsPrinterPort*>(port.get());
        EXPECT_EQ(cups != nullptr && cups->format() == CupsJobFormat::text, c.kind == Kind::cups_text);
        EXPECT_EQ(cups != nullptr && cups->format() == CupsJobFormat::raw, c.kind == Kind::cups_raw);
        EXPECT_EQ(dynamic_cast<DevicePrinterPort*>(port.get()) != nullptr, c.kind == Kind::device);
        EXPECT_EQ(dynamic_cast<FilePrinterPort*>(port.get()) != nullptr, c.kind == Kind::file);
    }
    // Choosing a port touches nothing: a file printer is created at its first use.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.prn"));
    EXPECT_FALSE(std::filesystem::exists("relative.prn"));
}

TEST(PrinterPortChoice, ParallelPortLinesAsTheBiosByte) {
    struct Case {
        int lines;
        uint8_t bios;
    };
    // Lines: 0x80 not busy, 0x40 acknowledge (low when acknowledging), 0x20 paper out,
    // 0x10 selected, 0x08 error (low on an error); bits 0-2 are not status lines.
    const Case cases[] = {
        {LP_PBUSY | LP_PACK | LP_PSELECD | LP_PERRORP, 0x90},
        {LP_PBUSY | LP_PACK | LP_PSELECD | LP_PERRORP | 0x07, 0x90},
        {LP_PACK | LP_PSELECD | LP_PERRORP, 0x10},
        {LP_PBUSY | LP_PSELECD | LP_PERRORP, 0xD0},
        {LP_PBUSY | LP_PACK | LP_POUTPA | LP_PSELECD, 0xB8},
        {LP_PBUSY | LP_PACK | LP_PSELECD, 0x98},
        {0, 0x48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("lines " + std::to_string(c.lines));
        EXPECT_EQ(bios_status_from_lines(c.lines), c.bios);
    }
}

TEST(FilePrinter, GetsTheDocumentsBytesAppended) {
    ScratchFolder folder;
    const std::string target = folder / "out.prn";
    write_whole_file(target, "earlier\r\n");
    PortRig rig(make_printer_port(target.c_str()));
    const std::string document = sample_document(20000);
    rig.pc.write_file("README.DOC", document);

    rig.printer.print_text_file("README.DOC");
    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(file_bytes(target), "earlier\r\n" + document + document);
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", readme_header}));

    // Up to the first Ctrl-Z only, into a file that did not exist.
    const std::string fresh = folder / "fresh.prn";
    PortRig second(make_printer_port(fresh.c_str()));
    second.pc.write_file("README.DOC", "before\x1a" "after");
    second.printer.print_text_file("README.DOC");
    EXPECT_EQ(file_bytes(fresh), "before");
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A relative path names a file of the folder the program was started in, whatever the
// current directory is by the time it prints; where that folder could not be named, the
// printer refuses, and says why.
TEST(FilePrinter, ARelativePathIsTakenFromTheStartFolder) {
    ScratchFolder start;
    const std::string document = sample_document(300);
    {
        PortRig rig(make_printer_port("out.prn", {}, StartFolder{start.path(), ""}));
        rig.pc.write_file("README.DOC", document);
        rig.printer.print_text_file("README.DOC");
    }
    EXPECT_EQ(file_bytes(start / "out.prn"), document);
    EXPECT_FALSE(std::filesystem::exists("out.prn"));

    PortRig rig(make_printer_port("out.prn", {}, StartFolder{"", "No such file or directory"}));
    expect_not_ready_twice(rig);
    EXPECT_EQ(rig.pc.port().last_fault(),
              "out.prn: the folder the program was started in: No such file or directory");
}

TEST(FilePrinter, ThatCannotBeOpenedShowsTheReadyPromptAndKeepsWhy) {
    ScratchFolder folder;
    struct Case {
        std::string target;
        std::string why;
    };
    const Case cases[] = {
        {folder / "missing-folder/out.prn", "No such file or directory"},
        {folder.path(), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        PortRig rig(make_printer_port(c.target.c_str()));
        EXPECT_EQ(rig.pc.port().last_fault(), "") << "no fault before the first use";
        expect_not_ready_twice(rig);
        EXPECT_EQ(rig.pc.port().last_fault(), c.target + ": " + c.why);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing-folder"));
}

// The file reaches the size limit (as a full disk would) in the middle of a block: the
// fault is the status of the byte that comes when the block is refused, no byte is lost or
// written twice, and the bytes that did not go in go first at the retry; given up, the file
// keeps what it took. The same whether the bytes come one at a time or in runs.
TEST(FilePrinter, ABlockTheFileRefusesIsTheFaultOfTheByteSentThen) {
    struct sigaction ignore {}, size_action_before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &size_action_before), 0);
    rlimit limit_before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit_before), 0);
    const std::size_t block = FilePrinterPort::block_size;
    const rlim_t fits = block + block / 2;
    if (limit_before.rlim_max != RLIM_INFINITY && limit_before.rlim_max < 4 * block) {
        GTEST_SKIP() << "the file size limit is too low here";
    }
    const auto limit_to = [&](rlim_t bytes) {
        rlimit limit = limit_before;
        limit.rlim_cur = bytes;
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    const std::string document = sample_document(3 * block);
    for (const bool runs : {false, true})
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "retried with room again" : "given up");
        SCOPED_TRACE(runs ? "sent in runs" : "sent byte by byte");
        ScratchFolder folder;
        const std::string target = folder / "out.prn";
        PortRig rig(make_printer_port(target.c_str()));
        rig.pc.sends_runs = runs;
        rig.pc.write_file("README.DOC", document);
        std::size_t fault_at = 0;
        rig.pc.after_print = [&](PortPc& pc, uint8_t status) {
            if (status != printer_io_error) return;
            fault_at = pc.print_calls.size() - 1;
            if (retry) limit_to(limit_before.rlim_cur);
            pc.press(retry ? key('r') : esc);
        };
        ASSERT_TRUE(limit_to(fits));
        rig.printer.print_text_file("README.DOC");
        limit_to(limit_before.rlim_cur);

        // Two blocks were taken before the second went to the file and was refused.
        EXPECT_EQ(fault_at, 2 * block);
        const Lines prompt = {"", "", readme_header, "", io_error_prompt};
        if (retry) {
            EXPECT_TRUE(file_bytes(target) == document) << "the file differs from the document";
            EXPECT_EQ(rig.pc.print_calls.size(), document.size() + 1) << "one byte sent again";
            Lines shown = prompt;
            shown.push_back(printing_again);
            EXPECT_EQ(shown_lines(rig.pc), shown);
        } else {
            EXPECT_TRUE(file_bytes(target) == document.substr(0, fits)) << "the file differs";
            EXPECT_EQ(rig.pc.print_calls.size(), 2 * block + 1);
            EXPECT_EQ(shown_lines(rig.pc), prompt);
            EXPECT_EQ(rig.pc.documents_abandoned, 1);
        }
        EXPECT_EQ(rig.pc.port().last_fault(), target + ": File too large");
    }
    sigaction(SIGXFSZ, &size_action_before, nullptr);
}

TEST(DevicePrinter, AFailedWriteIsTheIoErrorPrompt) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full here";
    PortRig rig(make_printer_port("/dev/full"));
    ASSERT_NE(dynamic_cast<DevicePrinterPort*>(&rig.pc.port()), nullptr);
    rig.pc.write_file("README.DOC", "abc");
    // The keys come at the prompts: typed before, the key check would drop them.
    rig.pc.after_print = [](PortPc& pc, uint8_t) {
        pc.press(pc.print_calls.size() == 1 ? key('r') : esc);
    };

    rig.printer.print_text_file("README.DOC");
    EXPECT_EQ(rig.pc.print_calls, "aa");
    EXPECT_EQ(shown_lines(rig.pc),
              (Lines{"", "", readme_header, "", io_error_prompt, printing_again, "", io_error_prompt}));
    EXPECT_EQ(rig.pc.documents_abandoned, 1);
    EXPECT_EQ(rig.pc.port().last_fault(), "/dev/full: No space left on device");
}

// A pipe as the printer: a reader that stops reading is a printer that stops taking bytes.
// SIGPIPE is ignored, as the program's session has it (the real program is tried with a
// reader that goes away in the Linux PC's tests).
struct PipePrinter : ::testing::Test {
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(sigaction(SIGPIPE, &ignore, &pipe_action_before), 0);
    }
    void TearDown() override {
        if (reader >= 0) close(reader);
        sigaction(SIGPIPE, &pipe_action_before, nullptr);
    }
    void open_reader() {
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    std::string drain() {
        std::string bytes;
        char chunk[4096];
        for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
        return bytes;
    }

    ScratchFolder folder;
    std::string fifo = folder / "printer";
    int reader = -1;
    struct sigaction pipe_action_before {};
};

TEST_F(PipePrinter, TimeOutLeavesTheByteUntakenAndAGoneReaderIsAnIoError) {
    DevicePrinterPort no_reader(fifo, 200);
    EXPECT_EQ(no_reader.status(), printer_io_error);
    EXPECT_EQ(no_reader.print('x'), printer_io_error);
    EXPECT_EQ(no_reader.last_fault(), fifo + ": No such device or address");

    open_reader();
    int waits = 0;
    // Long enough a time-out for several of the wait's steps however late a busy machine
    // wakes the program from each.
    DevicePrinterPort port(fifo, 500, [&waits] { ++waits; });
    EXPECT_EQ(port.status() & printer_fault_mask, 0);
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    int taken = 0;
    uint8_t status = 0;
    while ((status = port.print(static_cast<uint8_t>(taken))) == printer_ready_status) ++taken;
    EXPECT_EQ(status, printer_timed_out);
    EXPECT_GE(waits, 3) << "the program's wait point is called while the device waits";
    EXPECT_EQ(port.last_fault(), fifo + ": the device took no byte within 500 ms");
    EXPECT_EQ(taken, capacity);
    const std::string bytes = drain();
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(taken));
    EXPECT_EQ(static_cast<uint8_t>(bytes.back()), static_cast<uint8_t>(taken - 1));

    // The byte that timed out goes when the printer takes bytes again.
    EXPECT_EQ(port.print(static_cast<uint8_t>(taken)), printer_ready_status);
    EXPECT_EQ(drain(), std::string(1, static_cast<char>(taken)));

    // The reader goes away: a failed write, and the program lives on.
    close(reader);
    reader = -1;
    EXPECT_EQ(port.print('z'), printer_io_error);
    port.end_document();
    EXPECT_EQ(port.last_fault(), fifo + ": Broken pipe");
}

TEST_F(PipePrinter, ResendsAfterATimeOutPrintNothingTwice) {
    open_reader();
    const auto capacity = static_cast<std::size_t>(fcntl(reader, F_GETPIPE_SZ));
    PortRig rig(std::make_unique<DevicePrinterPort>(fifo, 100));
    const std::string document = sample_document(capacity + 3000);
    rig.pc.write_file("README.DOC", document);
    std::string received;
    int timeouts = 0;
    // After the second resend has timed out too, the printer is emptied and a key pressed.
    rig.pc.after_print = [&](PortPc& pc, uint8_t status) {
        if (status != printer_timed_out || ++timeouts < 3) return;
        received += drain();
        pc.press(key('r'));
    };

    rig.printer.print_text_file("README.DOC");
    received += drain();
    EXPECT_EQ(timeouts, 3);
    EXPECT_EQ(received, document);
    EXPECT_EQ(shown_lines(rig.pc), (Lines{"", "", readme_header, "", timed_out_prompt, printing_again}));
    EXPECT_EQ(rig.pc.print_calls.size(), document.size() + 3);
}

TEST(FilePrinter, TheMenuPrintsTheManualAndADocumentIntoIt) {
    for (const bool runs : {false, true}) {
    SCOPED_TRACE(runs ? "sent in runs" : "sent byte by byte");
    ScratchFolder folder;
    const std::string target = folder / "out.prn";
    PortPc pc(make_printer_port(target.c_str()));
    pc.sends_runs = runs;
    Program program(pc);
    const std::string manual = sample_document(60000);
    const std::string readme = "README\r\n\tThe read-me file.\r\n\x0c";
    const std::vector<uint8_t> manual_bytes(manual.begin(), manual.end());
    const std::vector<uint8_t> packed = lzss_pack_bytes(manual_bytes, ParseMode::optimal);
    pc.write_file("ZT.CMP", std::string(packed.begin(), packed.end()));
    pc.write_file("README.DOC", readme + "\x1a" "after the end");
    pc.type_at_wait("1");
    pc.type_at_wait("p");
    pc.type_at_wait("2");
    pc.type_at_wait("P");
    pc.type_at_wait("6");

    const RunResult result = run_program(program, {});
    EXPECT_EQ(result.end, RunResult::End::exit);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(file_bytes(target) == manual + readme) << "the printed bytes differ";
    EXPECT_EQ(pc.documents_ended, 2);
    EXPECT_FALSE(pc.read_file("ZT.DOC")) << "printing the manual unpacks nothing to disk";
    }
}

}  // namespace
}  // namespace zt::test
