// A file's bytes looked at in place, through a mapping, where a file made shorter meanwhile
// would otherwise end the program: touching a mapped page that now lies past the file's end
// raises SIGBUS. The thread that looks guards the look; a SIGBUS at an address inside the
// guarded bytes, on that thread, abandons the look and returns to the guard, which reports
// it as not done. Every other SIGBUS goes on to the action set for it (set_sigbus_action).
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "pc_services/pc.h"

namespace zt {

// Whether the handler that recovers a guarded look's faults is in place, putting it there
// when it is not (over whatever was set for SIGBUS, which it passes every other fault on to).
bool ensure_view_fault_handler();

// What a SIGBUS that no guarded look caused does: sigaction's action, set through here so
// that the handler for guarded looks stays in front of it.
void set_sigbus_action(const struct sigaction& action);

// Calls look with the count bytes at data, which lie in a mapping of a file, with faults
// there recovered: false when a fault ended the look (the file is shorter than the mapping
// now), true when look ran to its end. The look must hold nothing that needs undoing (no
// lock, no allocation, nothing with a destructor of its own), since a fault abandons it where
// it stands.
bool guarded_look(const uint8_t* data, std::size_t count, const BytesLook& look);

}  // namespace zt

namespace zt {

// Views of one file at a time through a mapping of a window of it, kept from one view to the
// next: a view is asked at an offset, and the window that holds it is mapped when it is not
// the one mapped already. Views are given only of regular files, of bytes that the file held
// when the window was mapped; anything else (a file that grew since, a pipe, a file that
// shows no length) is left to be read. Used from one thread at a time.
class MappedWindow {
public:
    // The bytes a window maps, at offsets that are multiples of it. Measured with a search
    // through 1 GiB in the page cache: 8 MiB costs no more time than mapping the whole file
    // and keeps the memory that it adds the same for a file of any length.
    static constexpr std::size_t window_bytes = std::size_t{8} << 20;
    // How far past its window's end a view may reach (the rest is mapped too): the most a
    // view may show.
    static constexpr std::size_t reach_bytes = std::size_t{128} << 10;

    MappedWindow() = default;
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;
    // A moved window leaves nothing mapped behind.
    MappedWindow(MappedWindow&& other) noexcept { *this = std::move(other); }
    MappedWindow& operator=(MappedWindow&& other) noexcept;
    ~MappedWindow() { release(); }

    // Calls look with the count bytes of fd at offset (count at most reach_bytes) and gives
    // the count; nothing when they are to be read instead (see above; the bytes at the file's
    // end among them), or when the file was made shorter under the look.
    std::optional<std::size_t> view(int fd, uint64_t offset, std::size_t count, const BytesLook& look);
    // Unmaps the window, if it is one of fd (any fd: -1).
    void release(int fd = -1);

private:
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    uint64_t offset_ = 0;
    std::size_t mapped_ = 0;
    // The file's length when the window was mapped, as far as the window reaches.
    std::size_t valid_ = 0;
};

}  // namespace zt
