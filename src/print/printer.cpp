#include "print/printer.h"

#include <cstring>

namespace zt {

namespace {

using namespace messages;

// The pauses before the two resends of a byte that timed out.
constexpr int16_t first_resend_pause = 5;
constexpr int16_t second_resend_pause = 15;

bool has_fault(uint8_t status) { return (status & printer_fault_mask) != 0; }

}  // namespace

bool Printer::user_abandons() { return pc_.dos_key_waiting() && key_abandons(); }

bool Printer::key_abandons() {
    if (console_.read_key() != key_escape) return false;
    console_.put_text(user_interrupt_text);
    console_.put_text(confirm_abort_text);
    abandoned_ = console_.read_key() == key_escape;
    return abandoned_;
}

template <typename Send>
Printer::FaultOutcome Printer::act_on_fault(uint8_t status, Send send, uint8_t& taken_status) {
    if (status & printer_out_of_paper) {
        console_.put_text(out_of_paper_text);
    } else if (status & printer_timed_out) {
        delay_seconds(first_resend_pause);
        taken_status = send();
        if (!has_fault(taken_status)) return FaultOutcome::taken;
        delay_seconds(second_resend_pause);
        taken_status = send();
        if (!has_fault(taken_status)) return FaultOutcome::taken;
        console_.put_text(timed_out_text);
    } else {
        console_.put_text(io_error_text);
    }

    if (console_.read_key() == key_escape) {
        abandoned_ = true;
        return FaultOutcome::abandoned;
    }
    console_.put_text(printing_again_text);
    return FaultOutcome::retry;
}

int Printer::printer_put(int byte) {
    if (byte == text_end_byte) return 1;
    const auto ch = static_cast<uint8_t>(byte);
    if (user_abandons()) return 1;
    return after_send(ch, pc_.printer_print(ch));
}

int Printer::after_send(uint8_t ch, uint8_t status) {
    const auto send = [this, ch] { return pc_.printer_print(ch); };
    for (;;) {
        if (!has_fault(status)) return 0;
        uint8_t taken_status = status;
        switch (act_on_fault(status, send, taken_status)) {
            case FaultOutcome::taken:
                return 0;
            case FaultOutcome::abandoned:
                return 1;
            case FaultOutcome::retry:
                break;
        }
        if (user_abandons()) return 1;
        status = send();
    }
}

Printer::PutRun Printer::put_run(std::span<const uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] == text_end_byte) return {at + 1, true};
        const auto* text_end = static_cast<const uint8_t*>(
            std::memchr(bytes.data() + at, text_end_byte, bytes.size() - at));
        const std::size_t run_end =
            text_end != nullptr ? static_cast<std::size_t>(text_end - bytes.data()) : bytes.size();
        const PrintRun run = pc_.printer_print_run(bytes.subspan(at, run_end - at));
        at += run.taken;
        if (at == run_end) continue;
        // The run stopped at this byte, which goes on as printer_put goes on from there: the
        // key that waits is read, or the fault of its status is acted on.
        const uint8_t ch = bytes[at++];
        int result = 0;
        if (!run.key_waiting) {
            result = after_send(ch, run.fault_status);
        } else {
            result = key_abandons() ? 1 : after_send(ch, pc_.printer_print(ch));
        }
        if (result != 0) return {at, true};
    }
    return {at, false};
}

int Printer::wait_printer_ready() {
    for (;;) {
        if (!has_fault(pc_.printer_read_status())) return 0;
        console_.put_text(io_error_text);
        if (console_.read_key() == key_escape) {
            abandoned_ = true;
            return 1;
        }
    }
}

void Printer::print_text_file(const std::string& name) {
    if (path_kind(pc_, name) == path_missing) {
        console_.put_text(message_buffer_.format(missing_file_text, name));
        console_.wait_key("");
        return;
    }
    auto file = pc_.open_stream(name, StreamMode::read_binary);
    if (!file) {
        console_.put_text(message_buffer_.format(open_error_message, name));
        console_.wait_key("");
        return;
    }
    console_.put_text(message_buffer_.format(printing_file_text, name));

    begin_document(name);
    if (wait_printer_ready() == 0) {
        for (;;) {
            // A document that comes slowly (from a pipe) is waited for with an eye on the
            // keys, as the printer is.
            if (!file->await_data_or_key()) {
                if (user_abandons()) break;
                continue;
            }
            // The bytes that the stream has read ahead go as a run; the rest one at a time.
            if (const std::span<const uint8_t> ahead = file->buffered(); !ahead.empty()) {
                const PutRun run = put_run(ahead);
                file->consume_buffered(run.passed);
                if (run.stopped) break;
                continue;
            }
            const int byte = file->get();
            if (byte < 0 || printer_put(byte) != 0) break;
        }
    }
    // A read error ends the bytes as the end of the file does; the user must learn that
    // the printout stops short.
    const bool read_failed = file->read_failed();
    file->close();
    end_document();
    if (read_failed) {
        console_.put_text(message_buffer_.format(read_error_message, name));
        console_.wait_key("");
    }
}

void Printer::delay_seconds(int16_t seconds) {
    // The end time and the readings are compared by their difference, so a pause that
    // spans the wrap of the 32-bit clock still lasts its full length.
    const uint32_t end = static_cast<uint32_t>(pc_.milliseconds()) +
                         static_cast<uint32_t>(static_cast<int32_t>(seconds) * 1000);
    while (static_cast<int32_t>(static_cast<uint32_t>(pc_.milliseconds()) - end) < 0) {
    }
}

void Printer::begin_document(const std::string& name) {
    abandoned_ = false;
    pc_.printer_begin_document(name);
}

void Printer::end_document() {
    if (!abandoned_) finish_document();
    if (abandoned_) pc_.printer_abandon_document();
    abandoned_ = false;
}

// A printer behind a print server has a document only once the server has handed all of it
// over: the end of the document is then the last byte, with the handling of its status. A
// printer that is still taking the document is asked again, with the key check between.
void Printer::finish_document() {
    const auto finish = [this] { return pc_.printer_end_document(); };
    for (bool first = true;; first = false) {
        if (!first && user_abandons()) return;
        uint8_t status = finish();
        if (has_fault(status)) {
            switch (act_on_fault(status, finish, status)) {
                case FaultOutcome::taken:
                    break;
                case FaultOutcome::abandoned:
                    return;
                case FaultOutcome::retry:
                    continue;
            }
        }
        if (status & printer_not_busy) return;
    }
}

}  // namespace zt
