// A simulated PC whose printer 0 is a real Linux printer port, with the printer on it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "console/console.h"
#include "pc/printer_port.h"
#include "print/printer.h"
#include "console/messages.h"
#include "support/sim_pc.h"

namespace zt::test {

class PortPc : public SimPc {
public:
    explicit PortPc(std::unique_ptr<PrinterPort> port) : port_(std::move(port)) {}

    PrinterPort& port() { return *port_; }
    // Keys typed only once the program waits for a key with none typed, one string at each
    // such wait: typed sooner, they would be taken and dropped by printing's key checks.
    std::deque<std::string> keys_at_waits;
    // Called after each print call with the status the port gave.
    std::function<void(PortPc&, uint8_t status)> after_print;
    // Called when the program waits for a key with none typed and none due at the wait.
    std::function<void(PortPc&)> at_key_wait;

    uint8_t printer_print(uint8_t ch) override {
        print_calls.push_back(static_cast<char>(ch));
        const uint8_t status = port_->print(ch);
        if (after_print) after_print(*this, status);
        return status;
    }
    uint8_t dos_read_char() override {
        if (keys_left() == 0 && !keys_at_waits.empty()) {
            type(keys_at_waits.front());
            keys_at_waits.pop_front();
        }
        if (keys_left() == 0 && at_key_wait) at_key_wait(*this);
        return SimPc::dos_read_char();
    }
    uint8_t printer_read_status() override { return port_->status(); }
    void printer_begin_document(const std::string& name) override {
        SimPc::printer_begin_document(name);
        port_->begin_document(name);
    }
    void printer_end_document() override {
        ++documents_ended;
        port_->end_document();
    }

private:
    std::unique_ptr<PrinterPort> port_;
};

// The printer on a PortPc, with the console started on a cleared screen.
struct PortRig {
    explicit PortRig(std::unique_ptr<PrinterPort> port) : pc(std::move(port)) {
        console.console_init();
        console.clear_screen();
    }
    PortPc pc;
    Console console{pc};
    MessageBuffer messages;
    Printer printer{pc, console, messages};
};

// A folder of the test's own, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = std::filesystem::temp_directory_path() / "ztprint.XXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every byte value but Ctrl-Z, in lines, repeated up to about size bytes.
inline std::string sample_document(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "Page line\r\n\tindented\x0c";
        for (int value = 0; value < 256; ++value) {
            if (value != 26) text.push_back(static_cast<char>(value));
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace zt::test
