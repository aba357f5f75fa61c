// Any bytes as a packed file, decoded twice in a row on one ring, each time to a file or to
// the printer: the decoder must give what the byte-at-a-time decoding gives and leave the
// ring as it does, the carried part included. Input: four set-up bytes, the printer's
// events, then the packed bytes.
//   byte 0  where the first decoding's input ends and the second's begins (of 255)
//   byte 1  bits 0 and 1: the first and the second decoding go to the printer
//           bits 2 and 3: the packed stream's reads fail part-way; the output's writes fail
//           bits 4-7: r; when not 0, each part is repeated up to 600 << (r / 2) bytes (up
//           to 76800), so that outputs pass the 256 KB output block and inputs the 64 KB
//           read block
//   byte 2  bits 0-4: how many printer events follow (two bytes each: how many bytes the
//           printer takes before it, and what it is); bit 6: the printer is not ready at
//           first and a key retries; bit 7: it is not ready and Esc abandons
//   byte 3  where the failing reads fail (of 255)
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/console.h"
#include "print/printer.h"
#include "console/messages.h"
#include "support/sim_pc.h"
#include "unpack/lzss.h"
#include "support/reference_decoder.h"
#include "support/test_streams.h"
#include "ztpack/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

using zt::key_escape;
constexpr uint8_t key_other = 'a';

// Something that happens at a print call: a fault and the key that answers it, or keys the
// user types.
enum class Event : uint8_t {
    paper_out_retry,
    paper_out_abandon,
    timed_out_retry,     // the byte and both resends time out; a key retries
    timed_out_resent,    // the first resend goes through
    io_error_retry,
    io_error_abandon,
    escape_then_go_on,   // Esc while printing, then another key
    escape_confirmed,    // Esc, and Esc again
};

bool abandons(Event event) {
    return event == Event::paper_out_abandon || event == Event::io_error_abandon ||
           event == Event::escape_confirmed;
}

struct ScheduledEvent {
    std::size_t at_call;
    Event event;
};

// The printer's side of one decoding: a simulated PC, its console and the printer.
struct PrinterBench {
    zt::test::SimPc pc;
    zt::Console console{pc};
    zt::MessageBuffer messages;
    zt::Printer printer{pc, console, messages};
    std::vector<ScheduledEvent> events;
    std::size_t next_event = 0;
    bool abandoned = false;

    PrinterBench() {
        console.console_init();
        // The pauses before resends pass in a few clock readings.
        pc.set_clock_step(1000);
        pc.on_print = [this](zt::test::SimPc& sim, uint8_t) { on_print(sim); };
    }

    // One event at a time: the next waits until the statuses and keys of the one before
    // have all been taken, so that every fault is answered by its own key.
    void on_print(zt::test::SimPc& sim) {
        const std::size_t call = sim.print_calls.size();
        if (next_event == events.size() || events[next_event].at_call > call) return;
        if (!sim.print_statuses.empty() || sim.keys_left() != 0) return;
        const Event event = events[next_event++].event;
        abandoned = abandoned || abandons(event);
        switch (event) {
            case Event::paper_out_retry:
            case Event::paper_out_abandon:
                sim.print_statuses.push_back(zt::printer_out_of_paper | zt::printer_selected);
                break;
            case Event::timed_out_retry:
                for (int i = 0; i < 3; ++i) sim.print_statuses.push_back(zt::printer_timed_out);
                break;
            case Event::timed_out_resent:
                sim.print_statuses.push_back(zt::printer_timed_out);
                sim.print_statuses.push_back(zt::printer_ready_status);
                return;
            case Event::io_error_retry:
            case Event::io_error_abandon:
                sim.print_statuses.push_back(zt::printer_io_error);
                break;
            case Event::escape_then_go_on:
            case Event::escape_confirmed:
                sim.press(zt::test::key(static_cast<char>(key_escape)));
                break;
        }
        sim.press(zt::test::key(static_cast<char>(abandons(event) ? key_escape : key_other)));
    }

    // Keys left from the decoding before are not for this one.
    void clear_keys() {
        while (pc.dos_key_waiting()) pc.dos_read_char();
        pc.print_statuses.clear();
        pc.read_statuses.clear();
        pc.printed.clear();
        pc.print_calls.clear();
        next_event = 0;
        abandoned = false;
    }
};

Bytes repeated(std::span<const uint8_t> part, std::size_t target) {
    Bytes out(part.begin(), part.end());
    if (out.empty()) return out;
    while (out.size() < target) out.insert(out.end(), part.begin(), part.end());
    out.resize(target);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const uint8_t split_choice = data[0];
    const uint8_t modes = data[1];
    const uint8_t printer_setup = data[2];
    const uint8_t fault_choice = data[3];
    const std::size_t event_count = printer_setup & 0x1F;
    if (size < 4 + 2 * event_count) return 0;
    std::vector<ScheduledEvent> events;
    std::size_t at_call = 0;
    for (std::size_t i = 0; i < event_count; ++i) {
        at_call += data[4 + 2 * i];
        events.push_back({at_call, static_cast<Event>(data[5 + 2 * i] % 8)});
    }
    const std::span<const uint8_t> rest(data + 4 + 2 * event_count, size - 4 - 2 * event_count);
    const std::size_t split = rest.size() * split_choice / 255;
    const bool reads_fail = (modes & 0x04) != 0;
    const bool writes_fail = (modes & 0x08) != 0;
    const std::size_t repeat_to = (modes >> 4) == 0 ? 0 : std::size_t{600} << ((modes >> 4) / 2);

    zt::LzssDecoder decoder;
    zt::test::ReferenceDecoder reference;
    std::optional<PrinterBench> bench;
    int which = 0;
    for (const auto cut : {rest.first(split), rest.subspan(split)}) {
        const bool to_printer = (modes >> which++ & 1) != 0;
        const Bytes part = repeat_to > cut.size() ? repeated(cut, repeat_to) : Bytes(cut.begin(), cut.end());
        // With failing reads, the bytes before the failure are all that the decoder gets.
        const std::size_t good = reads_fail ? part.size() * fault_choice / 255 : part.size();
        const std::span<const uint8_t> readable(part.data(), good);
        zt::MemoryStream plain_in(part);
        zt::test::FailingReadStream failing_in(part, good);
        zt::ByteStream& in = reads_fail ? static_cast<zt::ByteStream&>(failing_in) : plain_in;

        if (!to_printer) {
            zt::MemoryStream plain_out;
            zt::test::FullDiskStream full_out;
            zt::MemoryStream& out = writes_fail ? full_out : plain_out;
            decoder.unpack_to_stream(in, out);
            check(out.bytes() == reference.decode(readable));
            check(decoder.ring_buffer() == reference.ring);
            check(reads_fail || plain_in.consumed() == part.size());
            continue;
        }

        if (!bench) bench.emplace();
        bench->clear_keys();
        bench->events = events;
        const bool not_ready = (printer_setup & 0xC0) != 0;
        const bool ready_abandoned = (printer_setup & 0x80) != 0;
        if (not_ready) {
            bench->pc.read_statuses.push_back(zt::printer_io_error);
            bench->pc.press(zt::test::key(static_cast<char>(ready_abandoned ? key_escape : key_other)));
        }
        const auto ring_before = decoder.ring_buffer();
        bool out_of_keys = false;
        try {
            decoder.unpack_to_printer(in, bench->printer);
        } catch (const zt::test::SimEndOfInput&) {
            out_of_keys = true;
        }
        check(!out_of_keys);
        const std::string& printed = bench->pc.printed;
        if (ready_abandoned) {
            // Nothing is read, nothing printed, and the ring is as it was.
            check(printed.empty() && decoder.ring_buffer() == ring_before);
            check(reads_fail || plain_in.consumed() == 0);
            continue;
        }
        // What the printer took is the decoding up to where printing stopped: a Ctrl-Z, the
        // end of the data or, only when the user abandoned, any byte.
        std::size_t accepted = 0;
        const Bytes expected = reference.decode(readable, [&](uint8_t byte) {
            if (byte == zt::text_end_byte || accepted == printed.size()) return false;
            ++accepted;
            return true;
        });
        check(std::string(expected.begin(), expected.end()) == printed);
        check(decoder.ring_buffer() == reference.ring);
        check(reads_fail || plain_in.consumed() == reference.consumed);
        if (!bench->abandoned) {
            // Nothing stopped it early: the whole text up to its first Ctrl-Z was printed.
            zt::test::ReferenceDecoder whole;
            whole.ring = ring_before;
            const Bytes all = whole.decode(readable, [](uint8_t byte) { return byte != zt::text_end_byte; });
            check(all == expected);
        }
    }
    return 0;
}
