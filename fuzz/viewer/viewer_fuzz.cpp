// The viewer under any file, screen and keys (Find's and resizes among them). Input: a set-up byte, a size byte, a key
// count (taken modulo 64: many short runs find more than a few long ones), the keys, then
// the file's contents.
//   set-up bits 0-2  the screen: VGA with 25, 43 or 50 rows, EGA with 25 or 43, CGA, MDA
//          bit 3     the machine cannot give a file's length (End pages down)
//          bit 4     a hostile file: each key comes with an event byte (below)
//          bit 5     a plain file's searches read with three threads
//   size   under 128 the contents as given; else a size near a block edge, filled by
//          repeating the contents
// A plain file is viewed against the model that the viewer's tests use: every screen must be
// the model's. In a hostile file, reads and seeks fail or come up short and the file shrinks
// or grows between keys; the viewer must then keep its window's rules, never lose its page,
// and leave the file closed after Esc.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/viewer_pc.h"

namespace {

using zt::AdapterKind;
using zt::test::ScriptKey;

// Sizes the window treats specially, and a little past them.
constexpr std::size_t edge_sizes[] = {16383, 16384, 16385, 32767, 32768, 32769, 49152, 65537, 100000};

struct Screen {
    AdapterKind adapter;
    int rows;
};
constexpr Screen screens[] = {
    {AdapterKind::vga, 25}, {AdapterKind::vga, 43}, {AdapterKind::vga, 50}, {AdapterKind::ega, 25},
    {AdapterKind::ega, 43}, {AdapterKind::cga, 25}, {AdapterKind::mda, 25}, {AdapterKind::vga, 25},
};

constexpr uint8_t setup_no_length = 0x08;
constexpr uint8_t setup_hostile = 0x10;
constexpr uint8_t setup_readers = 0x20;

// The keys a script byte can stand for: the table's eleven, some it must ignore, the keys
// of Find with a few letters to search for (Esc ends a search's Find line only), and
// resizes of the screen.
ScriptKey script_key(uint8_t byte) {
    constexpr uint8_t ignored_scans[] = {zt::scan_f1, zt::scan_home - 1, zt::scan_insert, zt::scan_f11};
    constexpr uint8_t plain[] = {'/', 'n', 'N', zt::key_enter, zt::key_backspace, 'a', 'E', 'e', ' ',
                                 0x82, 0x90, 1, 9, 'q', '/', zt::key_enter};
    constexpr int heights[] = {zt::screen_rows_min, 24, 25, 43, 61, zt::screen_rows_max};
    constexpr int table_keys = zt::scan_page_down - zt::scan_home + 1;
    if (byte < 184) return {true, static_cast<uint8_t>(zt::scan_home + byte % table_keys)};
    if (byte < 190) return zt::test::resize_to(heights[byte - 184]);
    if (byte < 210) return {true, ignored_scans[byte % 4]};
    return {false, plain[byte % std::size(plain)]};
}

// A run stops early once its keys would cost the viewer more than this many byte steps: a
// line step runs to the end of the line and, at the end of the data, back to its start, so
// a script of page moves over one long line costs the line's length many times over, and
// such runs would take most of the fuzzer's time while they find nothing new.
constexpr uint64_t step_budget = 1'000'000;

// At most what one key costs in byte steps, given the file's size and its longest line.
uint64_t key_cost(const ScriptKey& key, uint64_t size, uint64_t longest_line, int page_lines) {
    if (!key.extended || key.code < zt::scan_home || key.code > zt::scan_page_down) return 0;
    const uint64_t lines = static_cast<uint64_t>(page_lines);
    const uint64_t line_step = 2 * longest_line + 2;
    // Every command redraws a page, which reads up to the window's end.
    const uint64_t redraw = std::min<uint64_t>(zt::window_bytes, lines * (longest_line + 1));
    switch (key.code) {
        case zt::scan_up: case zt::scan_down: return redraw + line_step;
        case zt::scan_page_up: case zt::scan_page_down: return redraw + line_step * lines;
        case zt::scan_end: return redraw + size + 2 * line_step * lines;
        default: return redraw;
    }
}

uint64_t longest_line(std::string_view text) {
    uint64_t longest = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        longest = std::max<uint64_t>(longest, end - start);
        start = end + 1;
    }
    return longest;
}

// The keys that fit the budget.
std::size_t keys_within_budget(const std::vector<ScriptKey>& keys, std::string_view file, int page_lines) {
    const uint64_t longest = longest_line(file);
    uint64_t spent = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].rows > 0) page_lines = keys[i].rows - 1;
        spent += key_cost(keys[i], file.size(), longest, page_lines);
        if (spent > step_budget) return i;
    }
    return keys.size();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "viewer fuzz: %s\n", what.c_str());
    std::abort();
}

// What happens to the file and the machine before a key of a hostile run: the event byte's
// high nibble is the kind, its low nibble n the amount.
enum EventKind : uint8_t {
    shrink = 1,        // the file is cut to n/16 of its length
    grow = 2,          // (n + 1) * 3000 bytes are added at its end
    failing_reads = 3, // the next n + 1 reads fail
    short_reads = 4,   // the next n + 1 reads give only part of what was asked for
    failing_seeks = 5, // the next n + 1 seeks fail
    wrong_length = 6,  // the next length asked for is off by (n - 8) * 4096 + 1
    rewrite = 7,       // the file is replaced by as much of another text
};

// A simulated PC whose file reads and seeks fail when told to.
class HostilePc : public zt::test::ViewerPc {
public:
    using ViewerPc::ViewerPc;

    int reads_to_fail = 0;
    int reads_to_shorten = 0;
    int seeks_to_fail = 0;
    int64_t length_error = 0;
    // The largest length answered, right or wrong: End may take the page there.
    uint64_t largest_length = 0;

    std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) override {
        const std::optional<std::size_t> got = ViewerPc::dos_read(handle, dest);
        if (reads_to_fail > 0) {
            --reads_to_fail;
            return std::nullopt;
        }
        if (reads_to_shorten > 0 && got && *got > 0) {
            --reads_to_shorten;
            return *got / 3;
        }
        return got;
    }
    bool dos_seek(int handle, uint64_t offset) override {
        if (seeks_to_fail > 0) {
            --seeks_to_fail;
            // The pointer is left as it was: a read now would read the wrong bytes.
            return false;
        }
        return ViewerPc::dos_seek(handle, offset);
    }
    std::optional<uint64_t> dos_seek_end(int handle) override {
        const std::optional<uint64_t> length = ViewerPc::dos_seek_end(handle);
        if (!length) return length;
        const int64_t answer = std::max<int64_t>(0, static_cast<int64_t>(*length) + length_error);
        length_error = 0;
        largest_length = std::max(largest_length, static_cast<uint64_t>(answer));
        return static_cast<uint64_t>(answer);
    }
};

void set_file_size(const std::string& path, std::size_t size) {
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) fail("cannot cut the file");
}

std::size_t file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("cannot stat the file");
    return static_cast<std::size_t>(st.st_size);
}

void append(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) fail("cannot open the file to add to it");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string read_whole(const std::string& path) {
    const auto bytes = zt::test::read_whole_file(path);
    if (!bytes) fail("cannot read the file");
    return *bytes;
}

void hostile_run(const Screen& screen, bool answer_length, const std::string& file,
                 const std::vector<ScriptKey>& keys, const std::vector<uint8_t>& events) {
    HostilePc pc(screen.adapter, screen.rows);
    pc.answer_seek_end = answer_length;
    pc.write_file("VIEW.TXT", file);
    const std::string path = pc.path("VIEW.TXT");
    zt::test::press_at_waits(pc, keys);
    zt::Console console(pc);
    console.console_init();
    zt::Viewer viewer(pc, console);

    std::size_t longest = file.size();
    uint64_t left = 0;
    bool find_line_open = false;
    uint64_t spent = 0;
    uint64_t size_now = file.size();
    uint64_t longest_line_now = longest_line(file);
    pc.on_key_wait = [&] {
        const std::size_t done = pc.keys_taken();
        if (done > 0) {
            // While the Find line is open the extended keys are ignored; Enter closes it.
            const ScriptKey& key = keys[done - 1];
            if (find_line_open) {
                if (!key.extended && key.code == zt::key_enter) find_line_open = false;
            } else if (key.extended) {
                if (key.code == zt::scan_home || key.code == zt::scan_left) left = 0;
                if (key.code == zt::scan_right) left += 8;
            } else if (key.code == '/') {
                find_line_open = true;
            }
        }
        // What must hold whatever the file did: the page's top stays in the window, at a
        // byte the file has had, and the window stands on a block edge.
        const zt::FileWindow& window = viewer.window();
        if (window.page_top < 0 || window.page_top > zt::window_bytes) {
            fail("page top " + std::to_string(window.page_top) + " outside the window");
        }
        if (window.window_offset() % zt::window_block_bytes != 0) {
            fail("window at " + std::to_string(window.window_offset()));
        }
        const uint64_t reach = std::max<uint64_t>(longest, pc.largest_length);
        if (viewer.page_top_offset() < 0 || static_cast<uint64_t>(viewer.page_top_offset()) > reach) {
            fail("page top at offset " + std::to_string(viewer.page_top_offset()) + " of at most " +
                 std::to_string(reach));
        }
        if (viewer.left_column() != left) fail("left column " + std::to_string(viewer.left_column()));
        if (!pc.bad_accesses.empty()) fail(pc.bad_accesses.front());
        if (done >= events.size()) return;

        const uint8_t event = events[done];
        if (event >> 4 != 0 && event >> 4 <= rewrite) {
            // The file changes: what the keys after this cost is measured afresh below.
            size_now = 0;
        }
        const int n = event & 0x0F;
        switch (event >> 4) {
            case shrink:
                set_file_size(path, file_size(path) * static_cast<std::size_t>(n) / 16);
                break;
            case grow: {
                std::string more = file.empty() ? std::string("line\n") : file;
                while (more.size() < static_cast<std::size_t>(n + 1) * 3000) more += more;
                more.resize(static_cast<std::size_t>(n + 1) * 3000);
                append(path, more);
                longest = std::max(longest, file_size(path));
                break;
            }
            case failing_reads: pc.reads_to_fail = n + 1; break;
            case short_reads: pc.reads_to_shorten = n + 1; break;
            case failing_seeks: pc.seeks_to_fail = n + 1; break;
            case wrong_length: pc.length_error = (n - 8) * int64_t{4096} + 1; break;
            case rewrite: {
                std::string other(file_size(path), '\n');
                for (std::size_t i = 0; i < other.size(); ++i) {
                    if (i % 61 != 60) other[i] = static_cast<char>('a' + (i * 7 + n) % 26);
                }
                pc.write_file("VIEW.TXT", other);
                break;
            }
            default: break;
        }
        if (size_now == 0) {
            const std::string now = read_whole(path);
            size_now = now.size();
            longest_line_now = longest_line(now);
        }
        spent += key_cost(keys[done], size_now, longest_line_now, viewer.page_lines());
        // Past the budget the run ends here, with Esc.
        if (spent > step_budget) pc.drop_keys();
    };
    const int result = viewer.view_file("VIEW.TXT");
    if (result != 0) fail("view_file gave " + std::to_string(result));
    if (pc.open_handles() != 0) fail("the file was left open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const uint8_t setup = data[0];
    const uint8_t size_choice = data[1];
    const std::size_t key_count = data[2] % 64;
    const bool hostile = (setup & setup_hostile) != 0;
    const std::size_t script_bytes = key_count * (hostile ? 2 : 1);
    if (size < 3 + script_bytes) return 0;
    std::vector<ScriptKey> keys;
    std::vector<uint8_t> events;
    for (std::size_t i = 0; i < key_count; ++i) {
        const uint8_t* at = data + 3 + i * (hostile ? 2 : 1);
        const ScriptKey key = script_key(at[0]);
        // Esc would end the run early; the script's end types it.
        if (!key.extended && key.code == zt::key_escape) continue;
        // Only an EGA or VGA has screens of other heights.
        const AdapterKind adapter = screens[setup & 7].adapter;
        if (key.rows > 0 && adapter != AdapterKind::ega && adapter != AdapterKind::vga) continue;
        keys.push_back(key);
        if (hostile) events.push_back(at[1]);
    }
    std::string file(reinterpret_cast<const char*>(data + 3 + script_bytes), size - 3 - script_bytes);
    if (size_choice >= 128 && !file.empty()) {
        const std::size_t target = edge_sizes[size_choice % std::size(edge_sizes)] + (size_choice / 16) % 3;
        while (file.size() < target) file += file;
        file.resize(target);
    }
    const Screen& screen = screens[setup & 7];
    const bool answer_length = (setup & setup_no_length) == 0;
    if (hostile) {
        hostile_run(screen, answer_length, file, keys, events);
        return 0;
    }
    zt::test::ModelRunOptions options;
    options.adapter = screen.adapter;
    options.rows = screen.rows;
    options.answer_seek_end = answer_length;
    options.readers = (setup & setup_readers) != 0 ? 3 : 1;
    keys.resize(keys_within_budget(keys, file, screen.rows - 1));
    const std::string failure = zt::test::run_against_model(file, keys, options);
    if (!failure.empty()) fail("viewer and model differ: " + failure);
    return 0;
}
