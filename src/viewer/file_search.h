// Find through the whole open file: it reads blocks of its own through the file services,
// far larger than the viewer's window, so that its cost is that of reading the file once
// and does not depend on where the window stands. Where the machine serves several reads of
// a file at once, the blocks are shared out among as many threads, each reading and looking
// through blocks of its own; the answer is the one that reading them in order would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pc_services/pc.h"
#include "viewer/ordered_race.h"
#include "viewer/search_pattern.h"

namespace zt {

// The unit in which a search looks through the file: a multiple of the window's block, at
// offsets that are multiples of itself.
constexpr std::size_t search_block_bytes = 64 * 1024;
// Each read of a block takes this many bytes of the next block too, so that a match that
// starts in a block is read whole with it.
constexpr std::size_t search_overlap_bytes = 64;
static_assert(search_overlap_bytes >= search_text_max - 1);
constexpr std::size_t search_read_bytes = search_block_bytes + search_overlap_bytes;
// The most threads a search reads with: each holds a block, and past this many the reading
// gains little on the machines measured.
constexpr unsigned search_readers_max = 8;

// Asked between two blocks with the bytes looked at so far and the bytes there are to look
// at (0 when the file's length is not known): whether the search goes on.
using SearchProgress = std::function<bool(uint64_t done, uint64_t total)>;

struct SearchResult {
    enum class Outcome { found, not_found, cancelled };
    Outcome outcome = Outcome::not_found;
    // The match's first byte, and the first byte of the line that holds it.
    uint64_t match = 0;
    uint64_t line_start = 0;
};

class FileSearch {
public:
    // The search's threads are started through starter.
    explicit FileSearch(Pc& pc, const ThreadStarter& starter = ThreadStarter::plain()) : pc_(pc), race_(starter) {}

    // The first match that starts at or after the line after the one that starts at top.
    SearchResult find_after_line(int handle, uint64_t top, const SearchPattern& pattern,
                                 const SearchProgress& progress);
    // The last match that ends at or before top.
    SearchResult find_before(int handle, uint64_t top, const SearchPattern& pattern,
                             const SearchProgress& progress);

private:
    // What looking through one block found: a match (whose line began in an earlier block
    // when its line start is not known), or, forwards, the end of the data.
    struct Finding {
        SearchResult result;
        bool line_start_known = true;
    };

    // Reads search_read_bytes at offset into the reader's buffer; the bytes read (0 when the
    // read failed, as if the file ended there). The thread that runs the search (reader 0)
    // reads through DOS, a point where Ctrl-C acts; the others read at an offset.
    std::size_t read_block(int handle, uint64_t offset, unsigned reader);
    // What scan, given the block's bytes and their count (0 when the read failed), makes of
    // the block at offset as the reader reads it; the search's own thread, when it is the only
    // reader, has the block shown in place where the machine can (dos_view_at), so scan must
    // hold nothing that needs undoing.
    template <typename Scan>
    std::optional<Finding> look_at_block(int handle, uint64_t offset, unsigned reader, const Scan& scan);
    // The first count readers' buffers, made if need be.
    void make_buffers(std::size_t count);
    // Reads the block at offset through DOS into the first reader's buffer: the bytes read
    // of the block itself, the next block's left out.
    std::size_t read_own_block(int handle, uint64_t offset);
    // Looks through steps 0, 1, 2... (at most `steps`; blocks_to_go: about how many there
    // are, 0 when not known) with examine, which gives what a step found, spread over the
    // readers (see OrderedRace). What the first step that found something found; nothing
    // when no step did or when progress stopped the search (then cancelled is set).
    std::optional<Finding> race(uint64_t steps, uint64_t blocks_to_go,
                                const std::function<std::optional<Finding>(uint64_t step, unsigned reader)>& examine,
                                const OrderedRace::Progress& progress, bool& cancelled);
    // The first byte of the line that holds the byte just before offset, reading back from
    // the block before offset; nothing when keep_going, asked with the offset reached before
    // each block, stops it.
    template <typename KeepGoing>
    std::optional<uint64_t> line_start_before(int handle, uint64_t offset, const KeepGoing& keep_going);

    Pc& pc_;
    OrderedRace race_;
    // One per reader, made at the first search that uses it and kept: the same for a file of
    // any length.
    std::vector<std::vector<uint8_t>> buffers_;
    // What each reader of the race under way found.
    std::vector<Finding> findings_;
    // Whether the race under way has its own thread's blocks shown in place.
    bool views_ = false;
};

}  // namespace zt
