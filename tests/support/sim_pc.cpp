/*
 * Puts scripted or recorded behaviour behind each service a program asks of its PC, so a whole run
 * can be steered and then inspected. Screen calls go to the emulated video hardware and file calls
 * to real files in the scratch folder, with counters and fault checks in front of some. Keys move
 * from held_ into keys_ and from there to the program; key waits do the moving, while key checks
 * only look. File reads and key waits share reads_since_key_, which times the keys that arrive
 * during work. A run can also end by an exception thrown from a key wait or from exit_process.
 */
#include "support/sim_pc.h"

#include <algorithm>
#include <filesystem>

namespace zt::test {

namespace {

// The next status of a list, or the ready status once it is used up.
uint8_t next_status(std::deque<uint8_t>& statuses) {
    if (statuses.empty()) return printer_ready_status;
    const uint8_t status = statuses.front();
    statuses.pop_front();
    return status;
}

// A stream that fails its writes after a number of bytes, or its reads after some.
class FaultyStream : public ByteStream {
public:
    // An absent limit means that direction does not fail here, while a limit of 0 fails the first
    // byte.
    FaultyStream(std::unique_ptr<ByteStream> inner, std::optional<std::size_t> write_limit,
                 std::optional<std::size_t> read_limit)
        : inner_(std::move(inner)), write_limit_(write_limit), read_limit_(read_limit) {}

    int get() override {
        // Checked before the inner stream is asked: with a limit of 3 on a 3-byte file, the fourth
        // get counts as a failed read, not as a plain end of file.
        if (read_limit_ && read_ >= *read_limit_) {
            failed_read_ = true;
            return -1;
        }
        const int byte = inner_->get();
        if (byte >= 0) ++read_;
        return byte;
    }
    // Goes through get byte by byte, so a limit inside the buffer gives a short count: limit 3 and
    // a buffer of 8 return 3.
    std::size_t read(std::span<uint8_t> dest) override {
        std::size_t done = 0;
        while (done < dest.size()) {
            const int byte = get();
            if (byte < 0) break;
            dest[done++] = static_cast<uint8_t>(byte);
        }
        return done;
    }
    bool put(uint8_t byte) override {
        if (write_limit_ && written_ >= *write_limit_) {
            failed_write_ = true;
            return false;
        }
        ++written_;
        return inner_->put(byte);
    }
    bool write(std::span<const uint8_t> bytes) override {
        bool ok = true;
        // put stands before ok so that it runs for every byte even after a failure. With a limit
        // of 4, a write of 6 bytes passes 4 on and answers false.
        for (const uint8_t byte : bytes) ok = put(byte) && ok;
        return ok;
    }
    bool read_failed() const override { return failed_read_ || inner_->read_failed(); }
    // The inner stream is closed first, whatever failed earlier; an earlier failed write then
    // still makes the close answer false.
    bool close() override { return inner_->close() && !failed_write_; }

private:
    std::unique_ptr<ByteStream> inner_;
    std::optional<std::size_t> write_limit_;
    std::optional<std::size_t> read_limit_;
    std::size_t written_ = 0;
    std::size_t read_ = 0;
    bool failed_write_ = false;
    bool failed_read_ = false;
};

}  // namespace

SimKey key(char ch) { return {SimKey::Kind::byte, static_cast<uint8_t>(ch)}; }
SimKey extended(uint8_t scan_code) { return {SimKey::Kind::extended, scan_code}; }
SimKey ctrl_c() { return {SimKey::Kind::ctrl_c, key_ctrl_c}; }

SimPc::SimPc(AdapterKind adapter, int text_rows)
    : video_(adapter, text_rows), folder_("ztdocs-sim"), files_(folder_.path()) {}

SimPc::~SimPc() {
    // Closes what the program left open, while files_ and its folder still exist, since members
    // are destroyed after this body.
    for (const int handle : handles_) files_.close(handle);
}

void SimPc::type(const std::string& text) {
    for (const char ch : text) press(key(ch));
}

void SimPc::press(SimKey k) {
    keys_.push_back(k);
    // Fresh input rearms on_key_wait, which stays silent while waits are being answered by
    // key_when_out.
    out_of_keys_ = false;
}

void SimPc::type_at_wait(const std::string& text) {
    HeldKeys held;
    for (const char ch : text) held.keys.push_back(key(ch));
    held_.push_back(std::move(held));
    out_of_keys_ = false;
}

void SimPc::press_at_wait(SimKey k) {
    held_.push_back({{k}, std::nullopt, std::nullopt});
    out_of_keys_ = false;
}

void SimPc::press_during_work(SimKey k, int after_reads) {
    // Only key checks honour the read count; a key wait that finds the buffer empty takes this
    // entry at once, however few reads were made.
    held_.push_back({{k}, after_reads, std::nullopt});
    out_of_keys_ = false;
}

void SimPc::resize_screen(int rows) {
    video_.set_text_rows(rows);
    // Pressed after the rows have changed, so a program that reacts to the key already finds the
    // new size.
    if (reports_resizes_) press(extended(scan_screen_resized));
}

void SimPc::resize_at_wait(int rows) {
    held_.push_back({{}, std::nullopt, rows});
    out_of_keys_ = false;
}

void SimPc::resize_during_work(int rows, int after_reads) {
    held_.push_back({{}, after_reads, rows});
    out_of_keys_ = false;
}

void SimPc::drop_keys() {
    // A scan code still owed from an extended key is not dropped; the next read delivers it.
    keys_.clear();
    held_.clear();
}

std::size_t SimPc::keys_left() const {
    std::size_t left = keys_.size();
    // A held resize carries no keys of its own, so it adds nothing here.
    for (const HeldKeys& held : held_) left += held.keys.size();
    return left;
}

void SimPc::write_file(const std::string& name, const std::string& bytes) const {
    write_whole_file(path(name), bytes);
}

std::optional<std::string> SimPc::read_file(const std::string& name) const {
    return read_whole_file(path(name));
}

void SimPc::make_directory(const std::string& name) const {
    std::filesystem::create_directory(path(name));
}

std::vector<std::string> SimPc::files() const {
    return names_in(folder_.path());
}

int SimPc::retrace_waits(uint16_t port) const {
    const auto found = port_waits_.find(port);
    return found == port_waits_.end() ? 0 : found->second;
}

std::string SimPc::row_text(int row) const {
    std::string text;
    for (int column = 0; column < 80; ++column) {
        text.push_back(static_cast<char>(video_.char_at(row, column)));
    }
    return text;
}

std::vector<std::string> SimPc::screen_rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < video_.text_rows(); ++row) rows.push_back(row_text(row));
    return rows;
}

void SimPc::bios_set_mode(uint8_t mode) {
    ++mode_sets;
    video_.set_mode(mode);
}

void SimPc::bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    video_.set_cursor_shape(start_line, end_line);
}

void SimPc::bios_set_cursor(uint8_t row, uint8_t column) { video_.set_cursor(row, column); }

CursorPosition SimPc::bios_read_cursor() { return video_.cursor(); }

void SimPc::bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                           uint8_t right) {
    video_.scroll_up(lines, attr, top, left, bottom, right);
}

uint8_t SimPc::bios_get_mode() { return video_.mode(); }

uint8_t SimPc::bios_font_information(uint8_t dl) {
    ++font_information_calls;
    return video_.font_information(dl);
}

uint8_t SimPc::bda_byte(uint16_t address) { return video_.bda_byte(address); }

uint16_t SimPc::bda_word(uint16_t address) { return video_.bda_word(address); }

std::span<uint8_t> SimPc::video_memory(uint16_t segment) { return video_.memory(segment); }

uint8_t SimPc::port_in(uint16_t port) {
    // Bit 0 toggles at each read, so every retrace wait ends after a read or two.
    // The first read of a port finds no retrace under way.
    bool& bit = port_bit_.try_emplace(port, true).first->second;
    // Successive reads of one port answer 0, retrace, 0, retrace, which counts 2 waits after four
    // reads. Each port keeps its own bit.
    bit = !bit;
    if (bit) ++port_waits_[port];
    return bit ? status_in_retrace : 0;
}

uint8_t SimPc::dos_read_char() {
    // Second half of an extended key: it comes before anything in the buffer and is not counted as
    // another key taken.
    if (pending_scan_) {
        pending_scan_ = false;
        return pending_scan_code_;
    }
    if (keys_.empty()) {
        // The hook may type keys itself, so the loop below looks at the buffer again and leaves
        // held entries alone if it did.
        if (on_key_wait && !out_of_keys_) on_key_wait();
        // A held resize that gives no key (none asked for) leaves the wait to the next ones.
        while (keys_.empty() && !held_.empty()) {
            const HeldKeys held = std::move(held_.front());
            held_.pop_front();
            // The resize goes first, so its key, if reported, comes ahead of the keys held in the
            // same entry.
            if (held.rows) resize_screen(*held.rows);
            keys_.insert(keys_.end(), held.keys.begin(), held.keys.end());
        }
    }
    SimKey next;
    if (!keys_.empty()) {
        next = keys_.front();
        keys_.pop_front();
        ++keys_taken_;
        reads_since_key_ = 0;
        out_of_keys_ = false;
    } else if (key_when_out) {
        next = *key_when_out;
        out_of_keys_ = true;
    } else {
        throw SimEndOfInput{};
    }
    switch (next.kind) {
        case SimKey::Kind::ctrl_c:
            throw SimBreak{};
        case SimKey::Kind::extended:
            // The prefix is returned now and the code waits for the next call, so the program must
            // read twice for one extended key.
            pending_scan_ = true;
            pending_scan_code_ = next.code;
            return key_extended_prefix;
        case SimKey::Kind::byte:
            break;
    }
    return next.code;
}

bool SimPc::dos_key_waiting() {
    // Runs before the buffer is looked at, so a key typed by the hook is found by this same check.
    if (on_key_poll) on_key_poll();
    if (pending_scan_ || !keys_.empty()) return true;
    // Only the front entry counts: one held for a plain wait hides any work-time entry behind it.
    // With after_reads of 3, the check turns true at the third dos_read since the last key taken.
    // The entry stays held until dos_read_char fetches it.
    return !held_.empty() && held_.front().after_reads && reads_since_key_ >= *held_.front().after_reads;
}

void SimPc::stdout_put(uint8_t ch) {
    if (stdout_redirected_) {
        // Captured bytes are kept as sent, without the carriage return that the screen path adds.
        captured_stdout_.push_back(static_cast<char>(ch));
        return;
    }
    // The console stream in text mode sends a line feed as carriage return and line feed.
    if (ch == '\n') video_.teletype('\r');
    video_.teletype(ch);
}

uint8_t SimPc::printer_print(uint8_t ch) {
    print_calls.push_back(static_cast<char>(ch));
    // Called before the status is taken, so the hook can still queue the status that answers this
    // very byte.
    if (on_print) on_print(*this, ch);
    const uint8_t status = next_status(print_statuses);
    if ((status & printer_fault_mask) == 0) printed.push_back(static_cast<char>(ch));
    return status;
}

uint8_t SimPc::printer_read_status() { return next_status(read_statuses); }

void SimPc::printer_begin_document(const std::string& name) { documents_begun.push_back(name); }

uint8_t SimPc::printer_end_document() {
    ++documents_ended;
    if (on_end) on_end(*this);
    return next_status(end_statuses);
}

void SimPc::printer_abandon_document() { ++documents_abandoned; }

std::optional<int> SimPc::dos_open_read(const std::string& name) {
    ++dos_opens;
    // Opening a file rearms on_key_wait, even when the open then fails.
    out_of_keys_ = false;
    if (failing_opens.count(name) != 0 || failing_handle_opens.count(name) != 0) return std::nullopt;
    const auto handle = files_.open_read(name);
    if (handle) handles_.insert(*handle);
    return handle;
}

std::optional<std::size_t> SimPc::dos_read(int handle, std::span<uint8_t> dest) {
    ++dos_reads;
    // Counted even if the read fails. Reads through file_read_at do not count here, so they never
    // bring a work-time key closer.
    ++reads_since_key_;
    return files_.read(handle, dest);
}

std::optional<std::size_t> SimPc::file_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) {
    ++reads_at;
    return files_.read_at(handle, offset, dest);
}

bool SimPc::dos_seek(int handle, uint64_t offset) {
    seeks.push_back(offset);
    return files_.seek(handle, offset);
}

std::optional<uint64_t> SimPc::dos_seek_end(int handle) { return files_.seek_end(handle); }

void SimPc::dos_close(int handle) {
    handles_.erase(handle);
    files_.close(handle);
}

std::optional<FileStatus> SimPc::file_status(const std::string& name) { return files_.status(name); }

std::optional<DiskFree> SimPc::disk_free(int) { return free_space; }

bool SimPc::delete_file(const std::string& name) { return files_.remove(name); }

std::unique_ptr<ByteStream> SimPc::open_stream(const std::string& name, StreamMode mode) {
    if (failing_opens.count(name) != 0) return nullptr;
    auto stream = files_.open_stream(name, mode);
    if (!stream || (!write_limit && !read_fault_after)) return stream;
    // The limits are copied at opening, and each stream counts its own bytes from 0; changing them
    // later leaves open streams as they are.
    return std::make_unique<FaultyStream>(std::move(stream), write_limit, read_fault_after);
}

std::unique_ptr<ByteStream> SimPc::create_temporary_beside(const std::string& name,
                                                          std::string& temp_name) {
    // The fault is looked up under the name of the file being replaced or made, not under the
    // temporary one.
    if (failing_opens.count(name) != 0) return nullptr;
    auto stream = files_.create_temporary_beside(name, temp_name);
    if (!stream || !write_limit) return stream;
    return std::make_unique<FaultyStream>(std::move(stream), write_limit, std::nullopt);
}

bool SimPc::rename_file(const std::string& from, const std::string& to) {
    if (on_rename) on_rename(*this);
    return files_.rename(from, to);
}

std::optional<std::string> SimPc::made_file_folder(const std::string& name) {
    return files_.kept_folder_of(name);
}

int32_t SimPc::milliseconds() {
    const int32_t now = clock_;
    // Added as unsigned because signed overflow is undefined: 2147483647 plus a step of 1 wraps to
    // -2147483648. The reading returned is the one before the step.
    clock_ = static_cast<int32_t>(static_cast<uint32_t>(clock_) + static_cast<uint32_t>(clock_step_));
    return now;
}

// Keeps the low 8 bits, as a POSIX exit status does: 256 becomes 0 and -1 becomes 255. Throwing
// meets the promise not to return and still unwinds the program's objects.
void SimPc::exit_process(int code) { throw SimExit{code & 0xFF}; }

}  // namespace zt::test
