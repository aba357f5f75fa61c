#include "terminfo/terminfo_entry.h"

#include <span>

#include "terminfo/terminal_codes.h"

// Last: terminfo names every capability with a macro.
#include <term.h>

namespace zt {

namespace {

// What setupterm answers when it has loaded an entry (the curses header, not included
// here, names it OK).
constexpr int setup_done = 0;

// The terminal type to drive when the user's is unknown or cannot place the cursor.
constexpr const char* fallback_terminal = "vt100";

// DECSCUSR, for the terminal types known to take it whose entries do not say so (Ss).
constexpr const char* decscusr = "\x1b[%p1%d q";
constexpr const char* decscusr_types[] = {"xterm", "vte", "gnome", "konsole", "foot", "alacritty",
                                          "kitty", "rxvt-unicode", "wezterm", "mintty", "contour"};

// The types whose terminal has xterm's alternate scroll mode (1007), kept and put back with
// xterm's save and restore of a private mode.
constexpr const char* wheel_key_types[] = {"xterm"};

bool of_type(const std::string& name, std::span<const char* const> types) {
    for (const char* type : types) {
        if (name.rfind(type, 0) == 0) return true;
    }
    return false;
}

// A string capability of the entry loaded, as it is; empty when the terminal lacks it.
std::string raw_string(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

std::string plain_string(const char* name) { return strip_padding(raw_string(name)); }

// Loads the entry of a terminal type as the current one; false when there is none, or when
// it cannot place the cursor (then nothing stays loaded, and question, when given, holds the
// entry's own cursor position request, if it has one).
bool load_current(const char* name, int tty, std::optional<std::string>* question = nullptr) {
    int error = 0;
    if (setupterm(name, tty, &error) != setup_done) return false;
    if (!raw_string("cup").empty()) return true;
    if (question != nullptr) *question = plain_string("u7");
    del_curterm(cur_term);
    return false;
}

}  // namespace

std::optional<TerminfoEntry> TerminfoEntry::load(const char* term, int tty) {
    const bool named = term != nullptr && *term != '\0';
    const char* name = nullptr;
    // The terminal's own entry, which cannot place the cursor (dumb), still says whether the
    // terminal can be asked where its cursor stands: the stand-in's question is not its own.
    std::optional<std::string> own_question;
    if (named && load_current(term, tty, &own_question)) {
        name = term;
    } else if (load_current(fallback_terminal, tty)) {
        name = fallback_terminal;
    } else {
        return std::nullopt;
    }
    TerminfoEntry entry;
    entry.read_loaded(name);
    if (own_question) entry.strings_.u7 = *own_question;
    // Everything needed is copied: the library's own copy of the entry goes.
    del_curterm(cur_term);
    return entry;
}

void TerminfoEntry::read_loaded(const std::string& name) {
    name_ = name;
    Strings& s = strings_;
    s.sgr0 = plain_string("sgr0");
    s.bold = plain_string("bold");
    s.blink = plain_string("blink");
    s.underline = plain_string("smul");
    s.reverse = plain_string("rev");
    s.civis = plain_string("civis");
    s.cnorm = plain_string("cnorm");
    s.cr = plain_string("cr");
    if (s.cr.empty()) s.cr = "\r";
    s.home = plain_string("home");
    s.cub1 = plain_string("cub1");
    s.cuf1 = plain_string("cuf1");
    s.cuu1 = plain_string("cuu1");
    s.el = plain_string("el");
    s.ed = plain_string("ed");
    s.clear = plain_string("clear");
    s.ind = plain_string("ind");
    s.ri = plain_string("ri");
    s.dl1 = plain_string("dl1");
    s.il1 = plain_string("il1");
    s.smcup = plain_string("smcup");
    s.rmcup = plain_string("rmcup");
    s.smkx = plain_string("smkx");
    s.rmkx = plain_string("rmkx");
    s.smam = plain_string("smam");
    s.rmam = plain_string("rmam");
    s.u7 = plain_string("u7");
    auto_margins_ = tigetflag("am") > 0;
    eats_newline_ = tigetflag("xenl") > 0;
    cup_ = raw_string("cup");
    hpa_ = raw_string("hpa");
    cuf_ = raw_string("cuf");
    cuu_ = raw_string("cuu");
    csr_ = raw_string("csr");
    dl_ = raw_string("dl");
    il_ = raw_string("il");
    indn_ = raw_string("indn");
    rin_ = raw_string("rin");
    setaf_ = raw_string("setaf");
    setab_ = raw_string("setab");
    // An extension of the entry (user-defined), where the terminfo library has them.
    ss_ = raw_string("Ss");
    if (ss_.empty() && of_type(name_, decscusr_types)) ss_ = decscusr;
    if (of_type(name_, wheel_key_types)) {
        wheel_keys_ = {"\x1b[?1007s\x1b[?1007h", "\x1b[?1007h", "\x1b[?1007r"};
    }
    const int colours = tigetnum("colors");
    colours_ = setaf_.empty() || setab_.empty() || colours < 0 ? 0 : colours;
    for (const auto& table : {key_capabilities(), keypad_corner_capabilities()}) {
        for (const KeyCapability& key : table) {
            std::string bytes = raw_string(key.name);
            if (!bytes.empty()) keys_.push_back({std::move(bytes), key.scan_code});
        }
    }
}

std::string TerminfoEntry::format(const std::string& capability, int first, int second) const {
    if (capability.empty()) return {};
    const char* formatted = tiparm(capability.c_str(), first, second);
    return formatted == nullptr ? std::string() : strip_padding(formatted);
}

std::string TerminfoEntry::cup(int row, int column) const { return format(cup_, row, column); }
std::string TerminfoEntry::hpa(int column) const { return format(hpa_, column); }
std::string TerminfoEntry::csr(int top, int bottom) const { return format(csr_, top, bottom); }
std::string TerminfoEntry::setaf(int colour) const { return format(setaf_, colour); }
std::string TerminfoEntry::setab(int colour) const { return format(setab_, colour); }
std::string TerminfoEntry::cursor_style(int style) const { return format(ss_, style); }

namespace {

// The shorter of the counted form and the single one repeated (either may be missing).
std::string shorter_of(std::string counted, const std::string& single, int count) {
    if (single.empty()) return counted;
    std::string steps;
    for (int i = 0; i < count; ++i) steps += single;
    return counted.empty() || steps.size() < counted.size() ? steps : counted;
}

}  // namespace

std::string TerminfoEntry::address(int row, int column) const {
    if (row == 0 && column == 0 && !strings_.home.empty()) return strings_.home;
    return cup(row, column);
}

std::string TerminfoEntry::cuu(int count) const {
    std::string counted = format(cuu_, count);
    return counted.empty() ? shorter_of({}, strings_.cuu1, count) : counted;
}
std::string TerminfoEntry::cuf(int count) const {
    return shorter_of(format(cuf_, count), strings_.cuf1, count);
}
std::string TerminfoEntry::dl(int count) const { return shorter_of(format(dl_, count), strings_.dl1, count); }
std::string TerminfoEntry::il(int count) const { return shorter_of(format(il_, count), strings_.il1, count); }
std::string TerminfoEntry::indn(int count) const {
    return shorter_of(format(indn_, count), strings_.ind, count);
}
std::string TerminfoEntry::rin(int count) const { return shorter_of(format(rin_, count), strings_.ri, count); }

}  // namespace zt
