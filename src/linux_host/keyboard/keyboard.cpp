/*
 * Brings standard input into one queue of DOS bytes, by a route fixed at construction: a
 * terminal's bytes go through decoder_, redirected ones through piped_. The ordinary reads pass
 * what they get to feed; peek moves a decoded byte into ready_, and take removes it and advances
 * taken_, which tells a scan code from the start of a key. break_waiting searches the queue and
 * then the unread input for a Ctrl-C. Once read_one_byte meets the end, at_end_ stays set and
 * nothing more is read.
 */
#include "keyboard/keyboard.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "text/cp437.h"
#include "terminfo/terminal_codes.h"

namespace zt {

namespace {

constexpr int default_escape_delay_ms = 100;
constexpr int longest_escape_delay_ms = 10000;
constexpr char ctrl_l = 12;

// The common sequences go last, because the decoder lets the earlier of two entries with the same
// bytes win.
std::vector<KeySequence> with_common(std::vector<KeySequence> sequences) {
    for (KeySequence& common : KeyDecoder::common_sequences()) sequences.push_back(std::move(common));
    return sequences;
}

}  // namespace

Keyboard::Keyboard(bool from_terminal, std::vector<KeySequence> sequences, int escape_delay_ms,
                   int fd)
    : from_terminal_(from_terminal),
      fd_(fd),
      decoder_(with_common(std::move(sequences)), escape_delay_ms, typed_encoding_of_locale()),
      piped_(typed_encoding_of_locale()),
      lookahead_(fd) {}

int Keyboard::escape_delay_from(const char* setting) {
    if (setting == nullptr || *setting == '\0') return default_escape_delay_ms;
    char* end = nullptr;
    const long value = std::strtol(setting, &end, 10);
    // Text behind the number ("50ms"), a negative value or one above 10000 gives the default of
    // 100; "0" is accepted.
    if (*end != '\0' || value < 0 || value > longest_escape_delay_ms) return default_escape_delay_ms;
    return static_cast<int>(value);
}

void Keyboard::feed(const char* bytes, std::size_t count, int64_t now_ms) {
    if (!from_terminal_) {
        for (std::size_t i = 0; i < count; ++i) piped_.take(static_cast<uint8_t>(bytes[i]), ready_);
        return;
    }
    std::string chunk(bytes, count);
    if (decoder_.cursor_report_due() && take_cursor_report(chunk)) decoder_.expect_cursor_report(false);
    for (const char c : chunk) {
        // Only a terminal's Ctrl-L gets here: a byte 12 of redirected input was queued above like
        // any other.
        if (c == ctrl_l) {
            redraw_requested_ = true;
            continue;
        }
        decoder_.feed(static_cast<uint8_t>(c), now_ms);
    }
}

void Keyboard::typed_ahead(const std::string& bytes, int64_t now_ms) {
    if (from_terminal_) feed(bytes.data(), bytes.size(), now_ms);
}

bool Keyboard::take_redraw_request() {
    const bool requested = redraw_requested_;
    redraw_requested_ = false;
    return requested;
}

std::optional<uint8_t> Keyboard::peek(int64_t now_ms) {
    if (ready_.empty() && from_terminal_) {
        // The decoder is asked only when the queue is empty, so bytes leave in the order they were
        // decoded.
        if (const auto byte = decoder_.next(now_ms)) ready_.push_back(*byte);
    }
    if (ready_.empty()) return std::nullopt;
    return ready_.front();
}

std::optional<uint8_t> Keyboard::take(int64_t now_ms) {
    const std::optional<uint8_t> next = peek(now_ms);
    if (next) {
        ready_.pop_front();
        taken_.take(*next);
        // The count shrinks with the front of the queue; ready_clear_end_ stays, since it
        // describes the place behind the cleared bytes.
        if (ready_clear_ > 0) --ready_clear_;
    }
    return next;
}

bool Keyboard::break_next(int64_t now_ms) {
    const std::optional<uint8_t> next = peek(now_ms);
    // Ctrl-2 gives 0 and then 3: taken_ knows that such a 3 is a scan code and no break.
    return next && taken_.kind_of(*next) == KeyByte::ctrl_c;
}

bool Keyboard::break_waiting(int64_t now_ms) {
    if (from_terminal_) {
        while (const auto byte = decoder_.next(now_ms)) ready_.push_back(*byte);
    }
    // The ready bytes are looked through once: those known to hold no Ctrl-C are passed over.
    KeyByteTracker queued = ready_clear_ > 0 ? ready_clear_end_ : taken_;
    for (; ready_clear_ < ready_.size(); ++ready_clear_) {
        // The step is tried on a copy, so that queued still stands before a Ctrl-C when the loop
        // stops. With 'a', 0, 3, 3 in the queue, the first 3 passes as a scan code and
        // ready_clear_ stops at 3, where the next call resumes.
        KeyByteTracker next = queued;
        if (next.take(ready_[ready_clear_]) == KeyByte::ctrl_c) break;
        queued = next;
    }
    ready_clear_end_ = queued;
    if (ready_clear_ < ready_.size()) return true;
    if (!looks_ahead()) return false;
    if (lookahead_.holds_break(queued)) return true;
    return lookahead_.full_pipe() && take_from_full_pipe(queued);
}

bool Keyboard::take_from_full_pipe(KeyByteTracker& tracker) {
    constexpr std::size_t chunk = 64 * 1024;
    std::vector<uint8_t> buffer(chunk);
    // A full pipe has bytes to give, so the read does not block; once it is no longer full, the
    // rest stays in it. The limit is tested between reads, so a call may pass it by less than one
    // chunk.
    for (std::size_t taken = 0; taken < pipe_bytes_per_look && lookahead_.full_pipe();) {
        const ssize_t got = read(fd_, buffer.data(), chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        taken += static_cast<std::size_t>(got);
        for (ssize_t i = 0; i < got; ++i) {
            const uint8_t byte = buffer[static_cast<std::size_t>(i)];
            const KeyByte kind = tracker.take(byte);
            // Kept bytes are read as any redirected byte is, as the locale's text.
            if (kind == KeyByte::ctrl_c) {
                // Queued even when the queue is at its limit, so that later calls find the break
                // there.
                piped_.take(byte, ready_);
                return true;
            }
            // A scan code goes where its key's zero went, a character's bytes where its
            // first went; a key starts in the queue only while there is room.
            if (kind != KeyByte::scan_code && !piped_.under_way()) dropping_key_ = ready_.size() >= kept_bytes_max;
            // After a dropped zero, its scan code 45 is dropped too; queued alone, it would read
            // as '-'.
            if (!dropping_key_) piped_.take(byte, ready_);
        }
    }
    return false;
}

bool Keyboard::looks_ahead() { return !from_terminal_ && !at_end_ && lookahead_.looks_ahead(); }

bool Keyboard::read_one_byte(int64_t now_ms) {
    if (at_end_) return false;
    if (!from_terminal_ && piped_.under_way()) {
        // A character of redirected input broken off by the byte after it: its bytes are
        // keys as they are, and that byte stays in the input, for the next key.
        const std::optional<uint8_t> next = lookahead_.next_byte();
        if (next && !piped_.continues(*next)) {
            piped_.give_up(ready_);
            // Nothing was read, but the bytes given up are now keys to take.
            return true;
        }
    }
    char byte = 0;
    const ssize_t count = read(fd_, &byte, 1);
    if (count > 0) {
        feed(&byte, 1, now_ms);
        return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    at_end_ = true;
    // A character cut off by the end still becomes keys, so bytes may be queued although false is
    // returned.
    piped_.give_up(ready_);
    return false;
}

void Keyboard::read_ahead(int64_t now_ms) {
    if (!from_terminal_) return;
    char buffer[4096];
    while (!at_end_ && ready_.size() + decoder_.ready() < kept_bytes_max) {
        int unread = 0;
        if (ioctl(fd_, FIONREAD, &unread) != 0 || unread <= 0) return;
        // Asking for no more than the terminal reported keeps this read from waiting.
        const ssize_t got = read(fd_, buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(unread)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        feed(buffer, static_cast<std::size_t>(got), now_ms);
    }
}

bool Keyboard::wants_bytes(int64_t now_ms) { return !at_end_ && !peek(now_ms); }

bool Keyboard::input_waiting() const {
    if (at_end_) return false;
    // A terminal, a pipe, a socket or a file says how many bytes it still holds; another
    // input (a device) is asked whether a read would find any.
    int unread = 0;
    if (ioctl(fd_, FIONREAD, &unread) == 0) return unread > 0;
    pollfd watch{fd_, POLLIN, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0;
}

std::optional<int64_t> Keyboard::deadline() const {
    return from_terminal_ ? decoder_.deadline() : std::nullopt;
}

}  // namespace zt
