#include "keyboard/key_decoder.h"

#include "terminfo/terminal_codes.h"

#include <algorithm>
#include <limits>

namespace zt {

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t key_del = 127;

// Longest escape sequence gathered before it is given up as garbage.
constexpr std::size_t longest_sequence = 32;

// Bytes of a CSI sequence between Esc [ and the final byte, and the final bytes.
bool csi_middle(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool csi_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// What the keypad keys send in application mode, for those that are not extended keys.
std::optional<uint8_t> keypad_character(uint8_t final) {
    switch (final) {
    case 'M': return key_enter;
    case 'X': return '=';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    default: break;
    }
    if (final >= 'p' && final <= 'y') return static_cast<uint8_t>('0' + (final - 'p'));
    return std::nullopt;
}

bool printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

// Esc O and a keypad key's final byte: what the keypad sends in application mode. The
// terminfo entries name some of these the keypad's corners and centre (ka1, kb2, ...) or
// Home and End, each entry others; here they are always the keypad's characters, as a PC
// keypad with Num Lock on gives them.
bool keypad_form(const std::string& bytes) {
    return bytes.size() == 3 && static_cast<uint8_t>(bytes[0]) == esc && bytes[1] == 'O' &&
           keypad_character(static_cast<uint8_t>(bytes[2])).has_value();
}

// rxvt's forms of a key with modifiers: Esc [ a to d are the arrows with Shift, Esc O a to d
// with Ctrl; Esc [ n $, Esc [ n ^ and Esc [ n @ are Esc [ n ~ with Shift, Ctrl, or both.
// The xterm-style modifier parameter of the one, 1 when final is none of them.
int rxvt_modifiers(uint8_t final) {
    switch (final) {
    case '$': return 2;
    case '^': return 5;
    case '@': return 6;
    default: return 1;
    }
}

bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Esc [ digits ; digits R: a cursor position report.
bool cursor_report(const std::string& csi) {
    const std::string params = csi.substr(2, csi.size() - 3);
    const std::size_t semi = params.find(';');
    return csi.back() == 'R' && semi != std::string::npos && all_digits(params.substr(0, semi)) &&
           all_digits(params.substr(semi + 1));
}

// Esc [ digits $: rxvt's Shift form, whose last byte would otherwise be taken for an
// intermediate byte waiting for its final one.
bool rxvt_shift_form(const std::string& bytes) {
    return bytes.size() >= 4 && bytes[1] == '[' && bytes.back() == '$' &&
           all_digits(bytes.substr(2, bytes.size() - 3));
}

// The PC's code of a key held with Shift, Ctrl or Alt (Alt counts first, then Ctrl, as the
// BIOS takes them); 0 where the PC has none. Keys not named here stay as they are.
uint8_t pc_code_with(uint8_t scan_code, bool shift, bool ctrl, bool alt) {
    if (!shift && !ctrl && !alt) return scan_code;
    if (scan_code >= scan_f1 && scan_code < scan_f1 + 10) {
        const int f = scan_code - scan_f1;
        return static_cast<uint8_t>((alt ? scan_alt_f1 : ctrl ? scan_ctrl_f1 : scan_shift_f1) + f);
    }
    struct Codes {
        uint8_t key, shift, ctrl, alt;
    };
    static constexpr Codes codes[] = {
        {scan_home, scan_home, scan_ctrl_home, scan_alt_home},
        {scan_up, scan_up, scan_ctrl_up, scan_alt_up},
        {scan_page_up, scan_page_up, scan_ctrl_page_up, scan_alt_page_up},
        {scan_left, scan_left, scan_ctrl_left, scan_alt_left},
        {scan_keypad_5, scan_keypad_5, scan_ctrl_keypad_5, 0},
        {scan_right, scan_right, scan_ctrl_right, scan_alt_right},
        {scan_end, scan_end, scan_ctrl_end, scan_alt_end},
        {scan_down, scan_down, scan_ctrl_down, scan_alt_down},
        {scan_page_down, scan_page_down, scan_ctrl_page_down, scan_alt_page_down},
        {scan_insert, scan_insert, scan_ctrl_insert, scan_alt_insert},
        {scan_delete, scan_delete, scan_ctrl_delete, scan_alt_delete},
        {scan_f11, scan_shift_f11, scan_ctrl_f11, scan_alt_f11},
        {scan_f12, scan_shift_f12, scan_ctrl_f12, scan_alt_f12},
    };
    for (const Codes& c : codes) {
        if (c.key == scan_code) return alt ? c.alt : ctrl ? c.ctrl : c.shift;
    }
    return scan_code;
}

// The number at the end of a sequence's parameters ("1;5" gives 5), 1 when there is none.
int last_parameter(const std::string& params) {
    std::size_t end = params.size();
    // A sub-parameter (":1", the kind of a key event) is not the modifier.
    if (const std::size_t colon = params.rfind(':'); colon != std::string::npos) end = colon;
    std::size_t start = end;
    while (start > 0 && params[start - 1] >= '0' && params[start - 1] <= '9') --start;
    if (start == end || end - start > 3) return 1;
    return std::stoi(params.substr(start, end - start));
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KeySequence> sequences, int escape_delay_ms)
    : KeyDecoder(std::move(sequences), escape_delay_ms, TypedEncoding{}) {}

KeyDecoder::KeyDecoder(std::vector<KeySequence> sequences, int escape_delay_ms, const TypedEncoding& typed)
    : escape_delay_ms_(std::max(escape_delay_ms, 0)), typed_(typed) {
    for (KeySequence& s : sequences) {
        if (s.bytes.size() < 2 || s.bytes.size() > longest_sequence || static_cast<uint8_t>(s.bytes[0]) != esc)
            continue;
        if (keypad_form(s.bytes)) continue;
        if (exact(s.bytes)) continue;
        sequences_.push_back(std::move(s));
    }
    // A table byte below 80h would stand for a control key (or, as 0, for half an
    // extended key): the table only gives the characters from 80h up.
    for (std::optional<uint8_t>& b : typed_.high_bytes)
        if (b && *b < 0x80) b.reset();
}

std::vector<KeySequence> KeyDecoder::common_sequences() {
    const std::string e = "\x1b";
    std::vector<KeySequence> s = {
        {e + "[A", scan_up},        {e + "OA", scan_up},          {e + "[B", scan_down},
        {e + "OB", scan_down},      {e + "[C", scan_right},       {e + "OC", scan_right},
        {e + "[D", scan_left},      {e + "OD", scan_left},        {e + "[H", scan_home},
        {e + "OH", scan_home},      {e + "[1~", scan_home},       {e + "[7~", scan_home},
        {e + "[F", scan_end},       {e + "OF", scan_end},         {e + "[4~", scan_end},
        {e + "[8~", scan_end},      {e + "[5~", scan_page_up},    {e + "[6~", scan_page_down},
        {e + "[2~", scan_insert},   {e + "[3~", scan_delete},     {e + "[E", scan_keypad_5},
        {e + "OE", scan_keypad_5},  {e + "[G", scan_keypad_5},
        {e + "[15~", scan_f1 + 4},  {e + "[17~", scan_f1 + 5},    {e + "[18~", scan_f1 + 6},
        {e + "[19~", scan_f1 + 7},  {e + "[20~", scan_f1 + 8},    {e + "[21~", scan_f1 + 9},
        {e + "[23~", scan_f11},     {e + "[24~", scan_f12},
    };
    for (int i = 0; i < 4; ++i) {
        s.push_back({e + "O" + static_cast<char>('P' + i), static_cast<uint8_t>(scan_f1 + i)});
        s.push_back({e + "[1" + static_cast<char>('1' + i) + "~", static_cast<uint8_t>(scan_f1 + i)});
    }
    // The Linux console's F1 to F5.
    for (int i = 0; i < 5; ++i)
        s.push_back({e + "[[" + static_cast<char>('A' + i), static_cast<uint8_t>(scan_f1 + i)});
    return s;
}

void KeyDecoder::feed(uint8_t byte, int64_t now_ms) {
    // A byte that comes after the deadline no longer belongs to the pending sequence.
    while (!pending_.empty() && now_ms > *deadline()) resolve_escape();
    handle(byte, now_ms);
}

std::optional<uint8_t> KeyDecoder::next(int64_t now_ms) {
    while (!pending_.empty() && now_ms >= *deadline()) resolve_escape();
    if (ready_.empty()) return std::nullopt;
    uint8_t b = ready_.front();
    ready_.pop_front();
    return b;
}

std::optional<int64_t> KeyDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    // Saturated, so that no clock reading can overflow it.
    if (pending_since_ > std::numeric_limits<int64_t>::max() - escape_delay_ms_)
        return std::numeric_limits<int64_t>::max();
    return pending_since_ + escape_delay_ms_;
}

void KeyDecoder::handle(uint8_t byte, int64_t now_ms) {
    if (!pending_.empty()) {
        pending_.push_back(static_cast<char>(byte));
        pending_since_ = now_ms;
        step_escape();
        return;
    }
    if (byte == esc) {
        utf8_.drop();
        alt_before_ = false;
        pending_.assign(1, static_cast<char>(esc));
        pending_since_ = now_ms;
        return;
    }
    typed(byte);
}

const KeySequence* KeyDecoder::exact(const std::string& bytes) const {
    for (const KeySequence& s : sequences_)
        if (s.bytes == bytes) return &s;
    return nullptr;
}

bool KeyDecoder::continues(const std::string& bytes) const {
    for (const KeySequence& s : sequences_)
        if (s.bytes.size() > bytes.size() && s.bytes.compare(0, bytes.size(), bytes) == 0) return true;
    return false;
}

void KeyDecoder::step_escape() {
    if (continues(pending_)) {
        if (pending_.size() < longest_sequence) return;
    }
    if (const KeySequence* s = exact(pending_)) {
        pending_.clear();
        put_modified(s->scan_code);
        return;
    }
    // The bytes before the last one were a whole sequence: that key, then the last byte anew.
    std::string before = pending_.substr(0, pending_.size() - 1);
    if (const KeySequence* s = exact(before)) {
        uint8_t last = static_cast<uint8_t>(pending_.back());
        pending_.clear();
        put_modified(s->scan_code);
        handle(last, pending_since_);
        return;
    }
    const uint8_t second = static_cast<uint8_t>(pending_[1]);
    const uint8_t last = static_cast<uint8_t>(pending_.back());
    if (pending_.size() == 2 && second == esc && !alt_before_) {
        // Esc and then the sequence of a key: the key typed with Alt, as terminals that send
        // Alt as an Esc before the key give it.
        alt_before_ = true;
        pending_.pop_back();
        return;
    }
    if (second == '[' || second == 'O') {
        if (pending_.size() == 2) return;  // the start of a sequence not in the table
        if (csi_middle(last) && !rxvt_shift_form(pending_) && pending_.size() < longest_sequence) return;
        if (csi_final(last) || rxvt_shift_form(pending_)) {
            std::string seq = pending_;
            pending_.clear();
            if (seq == status_report) {
                ++status_reports_;
            } else if (second == '[') {
                if (cursor_report_due_ && cursor_report(seq)) {
                    cursor_report_due_ = false;
                } else {
                    modified_key(seq);
                }
            } else if (seq.size() > 3) {
                // Esc O with a modifier: Esc O 5 A and the like.
                if (const KeySequence* s = exact(std::string("\x1bO") + seq.back())) {
                    put_modified(s->scan_code, last_parameter(seq.substr(2, seq.size() - 3)));
                }
            } else if (std::optional<uint8_t> c = keypad_character(last)) {
                put_key(*c);
            } else if (last >= 'a' && last <= 'd') {
                // rxvt's Ctrl with an arrow.
                if (const KeySequence* s = exact(std::string("\x1bO") + static_cast<char>(last - 'a' + 'A'))) {
                    put_modified(s->scan_code, rxvt_modifiers('^'));
                }
            }
            // An Esc before a sequence that gave no key goes with it.
            alt_before_ = false;
            return;
        }
        // Broken off by a byte no sequence has there: the start is dropped, the byte
        // taken anew.
        pending_.clear();
        alt_before_ = false;
        if (csi_middle(last)) return;  // too long: all of it is garbage
        handle(last, pending_since_);
        return;
    }
    // Esc and a printable byte that starts no sequence: Alt with its key. Esc and any other
    // byte: Esc, then the rest as typed.
    if (put_alt_key()) return;
    restart_after_escape(1);
}

bool KeyDecoder::put_alt_key() {
    if (pending_.size() != 2 || !printable(static_cast<uint8_t>(pending_[1]))) return false;
    const uint8_t scan_code = alt_scan_code(static_cast<uint8_t>(pending_[1]));
    pending_.clear();
    alt_before_ = false;
    put_extended(scan_code);
    return true;
}

bool KeyDecoder::modified_key(const std::string& csi) {
    // csi is Esc [ parameters final; with a second parameter (the modifier) the key is
    // looked up without it, Esc [1;5A as Esc [A (or Esc O A), Esc [3;5~ as Esc [3~, and
    // given with it.
    std::string params = csi.substr(2, csi.size() - 3);
    char final = csi.back();
    std::size_t semi = params.find(';');
    if (semi == std::string::npos) return rxvt_modified_key(params, final);
    const int modifiers = last_parameter(params);
    std::string first = params.substr(0, semi);
    std::vector<std::string> plain;
    if (final == '~') {
        if (!first.empty()) plain.push_back("\x1b[" + first + "~");
    } else if (first.empty() || first == "1") {
        plain.push_back(std::string("\x1b[") + final);
        plain.push_back(std::string("\x1bO") + final);
    }
    for (const std::string& p : plain) {
        if (const KeySequence* s = exact(p)) {
            put_modified(s->scan_code, modifiers);
            return true;
        }
    }
    return false;
}

bool KeyDecoder::rxvt_modified_key(const std::string& params, char final) {
    std::string plain;
    int modifiers = 1;
    if (params.empty() && final >= 'a' && final <= 'd') {
        plain = std::string("\x1b[") + static_cast<char>(final - 'a' + 'A');
        modifiers = rxvt_modifiers('$');
    } else if (all_digits(params) && rxvt_modifiers(static_cast<uint8_t>(final)) != 1) {
        plain = "\x1b[" + params + "~";
        modifiers = rxvt_modifiers(static_cast<uint8_t>(final));
    }
    const KeySequence* s = plain.empty() ? nullptr : exact(plain);
    if (s == nullptr) return false;
    put_modified(s->scan_code, modifiers);
    return true;
}

void KeyDecoder::resolve_escape() {
    // The longest whole sequence at the start wins; what follows it is taken anew.
    for (std::size_t n = pending_.size(); n >= 2; --n) {
        if (const KeySequence* s = exact(pending_.substr(0, n))) {
            std::string rest = pending_.substr(n);
            pending_.clear();
            put_modified(s->scan_code);
            for (char c : rest) handle(static_cast<uint8_t>(c), pending_since_);
            return;
        }
    }
    if (pending_.size() == 1) {
        pending_.clear();
        put_escape();
        return;
    }
    const uint8_t second = static_cast<uint8_t>(pending_[1]);
    if (pending_.size() >= 3 && (second == '[' || second == 'O')) {
        // A sequence cut off: swallowed, as a whole unknown one would be.
        pending_.clear();
        alt_before_ = false;
        return;
    }
    // Esc [ and Esc O too: the delay passed with no more of a sequence.
    if (put_alt_key()) return;
    restart_after_escape(1);
}

void KeyDecoder::restart_after_escape(std::size_t from) {
    std::string rest = pending_.substr(from);
    pending_.clear();
    put_escape();
    for (char c : rest) handle(static_cast<uint8_t>(c), pending_since_);
}

void KeyDecoder::put_escape() {
    if (alt_before_) put_key(esc);
    alt_before_ = false;
    put_key(esc);
}

void KeyDecoder::put_modified(uint8_t scan_code, int modifiers) {
    const int held = std::max(modifiers, 1) - 1;
    // Meta (8), as some terminals send Alt, counts as Alt.
    const bool alt = (held & 2) != 0 || (held & 8) != 0 || alt_before_;
    alt_before_ = false;
    if (const uint8_t code = pc_code_with(scan_code, (held & 1) != 0, (held & 4) != 0, alt)) {
        put_extended(code);
    }
}

void KeyDecoder::typed(uint8_t byte) {
    if (utf8_.under_way()) {
        if (utf8_.continues(byte)) {
            if (const std::optional<char32_t> ch = utf8_.add(byte)) {
                if (std::optional<uint8_t> b = typed_char_to_cp437(*ch)) put_key(*b);
            }
            return;
        }
        // A character broken off: dropped; the byte starts afresh.
        utf8_.drop();
    }
    if (byte < 0x80) {
        if (byte == 0) {
            put_extended(scan_ctrl_2);
        } else if (byte == key_del) {
            put_key(key_backspace);
        } else {
            put_key(byte);
        }
        return;
    }
    if (!typed_.utf8) {
        if (std::optional<uint8_t> b = typed_.high_bytes[byte - 0x80]) put_key(*b);
        return;
    }
    // A byte that starts no character (a stray continuation byte, C0h, C1h, F5h up) is
    // dropped.
    utf8_.start(byte);
}

void KeyDecoder::put_key(uint8_t byte) { ready_.push_back(byte); }

void KeyDecoder::put_extended(uint8_t scan_code) {
    ready_.push_back(key_extended_prefix);
    ready_.push_back(scan_code);
}

}  // namespace zt

namespace zt {

int KeyDecoder::take_status_reports() {
    const int count = status_reports_;
    status_reports_ = 0;
    return count;
}

}  // namespace zt
