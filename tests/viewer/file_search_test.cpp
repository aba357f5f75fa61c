#include "viewer/file_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "machine/mapped_view.h"
#include "support/limited_threads.h"
#include "support/sim_pc.h"

namespace zt::test {
namespace {

constexpr uint64_t block = search_block_bytes;
// Longer than any wait of a working search on a busy machine; a held read that waits this
// long fails the test and goes on, so that a search that never lets it go ends.
constexpr auto hold_limit = std::chrono::seconds(10);

// A simulated PC whose reads of chosen blocks fail or come back short, whichever thread
// reads them and however (through DOS or at an offset). With shows_in_place it shows the
// other blocks in place as the Linux PC does (a mapping of the file).
class BlockFaultPc : public SimPc {
public:
    std::set<uint64_t> failing_blocks;
    std::set<uint64_t> short_blocks;
    bool shows_in_place = false;
    // The views given, and those asked for and not given (then the block is read).
    int views_shown = 0;
    int views_declined = 0;

    std::optional<std::size_t> dos_view_at(int handle, uint64_t offset, std::size_t count,
                                           const BytesLook& look) override {
        if (!shows_in_place || failing_blocks.count(offset / block) != 0 || short_blocks.count(offset / block) != 0) {
            return std::nullopt;
        }
        const std::optional<std::size_t> shown = file_services().view_at(handle, offset, count, look);
        ++(shown ? views_shown : views_declined);
        return shown;
    }
    void file_view_end(int handle) override { file_services().end_view(handle); }

    bool dos_seek(int handle, uint64_t offset) override {
        pointer_ = offset;
        return SimPc::dos_seek(handle, offset);
    }
    std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) override {
        const std::optional<std::size_t> got = SimPc::dos_read(handle, dest);
        return faulted(pointer_, got);
    }
    std::optional<std::size_t> file_read_at(int handle, uint64_t offset, std::span<uint8_t> dest) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!released_.wait_for(lock, hold_limit, [&] { return !hold_reads_at; })) {
                ADD_FAILURE() << "a read at offset " << offset << " was held for "
                              << hold_limit.count() << " s: nothing let it go";
                hold_reads_at = false;
            }
            offsets_read.push_back(offset);
        }
        return faulted(offset, SimPc::file_read_at(handle, offset, dest));
    }

    // Reads at an offset wait while hold_reads_at is set, until release_reads_at (or, failing
    // the test, for hold_limit).
    bool hold_reads_at = false;
    void release_reads_at() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            hold_reads_at = false;
        }
        released_.notify_all();
    }
    std::vector<uint64_t> offsets_read;

private:
    std::optional<std::size_t> faulted(uint64_t offset, std::optional<std::size_t> got) const {
        if (failing_blocks.count(offset / block) != 0) return std::nullopt;
        if (short_blocks.count(offset / block) != 0 && got) return *got / 2;
        return got;
    }

    uint64_t pointer_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
};

// Filler lines of 50 bytes, with the word planted at each offset.
std::string planted(std::size_t size, const std::vector<std::size_t>& offsets, const std::string& word) {
    std::string file(size, 'x');
    for (std::size_t at = 49; at < size; at += 50) file[at] = '\n';
    for (const std::size_t at : offsets) file.replace(at, word.size(), word);
    return file;
}

uint64_t line_start_of(const std::string& file, uint64_t at) {
    const std::size_t before = file.rfind('\n', at == 0 ? 0 : at - 1);
    return at == 0 || before == std::string::npos ? 0 : before + 1;
}

const SearchProgress go_on = [](uint64_t, uint64_t) { return true; };

TEST(FileSearch, TheSameAnswersWithOneReaderOrManyAndReadFaults) {
    // Matches near block edges, across them, in a line that begins blocks earlier; reads of
    // a block that fail or come back short end a forward search there and leave a gap in a
    // backward one. Every case with one reader and with four.
    const std::string word = "Needle";
    const std::size_t size = 40 * block + 1000;
    // A line of 3 blocks without a line feed, from block 20 on, with a match at its end.
    std::vector<std::size_t> offsets = {5, block - 3, 7 * block - 1, 12 * block + 7, 39 * block + 900};
    // And one in every block from 30 to 38, so that the readers find several at once.
    for (std::size_t b = 30; b <= 38; ++b) offsets.push_back(b * block + 500);
    std::string file = planted(size, offsets, word);
    for (std::size_t at = 20 * block; at < 23 * block; ++at) file[at] = 'y';
    file.replace(23 * block - 10, word.size(), word);
    const uint64_t long_line_match = 23 * block - 10;

    struct Case {
        const char* name;
        bool forward;
        uint64_t top;
        std::set<uint64_t> failing, shortened;
        SearchResult::Outcome outcome;
        uint64_t match;
    };
    using O = SearchResult::Outcome;
    const Case cases[] = {
        {"the first, in the top line's block", true, 0, {}, {}, O::found, block - 3},
        {"after the top line", true, block - 3, {}, {}, O::found, 7 * block - 1},
        {"across a block edge", true, 6 * block, {}, {}, O::found, 7 * block - 1},
        {"a line that began blocks earlier", true, 13 * block, {}, {}, O::found, long_line_match},
        {"the first of many", true, 29 * block, {}, {}, O::found, 30 * block + 500},
        {"the last", true, 38 * block + 600, {}, {}, O::found, 39 * block + 900},
        {"back: the last of many", false, 39 * block, {}, {}, O::found, 38 * block + 500},
        {"none after the last", true, 39 * block + 950, {}, {}, O::not_found, 0},
        {"a failed block ends the search", true, 8 * block, {10}, {}, O::not_found, 0},
        {"a short block ends it after its own bytes", true, 8 * block, {}, {12}, O::found, 12 * block + 7},
        {"a fault after the match does not matter", true, 8 * block, {30}, {}, O::found, 12 * block + 7},
        {"back: the one before the top", false, 12 * block + 50, {}, {}, O::found, 12 * block + 7},
        {"back: a match must end before the top", false, 12 * block + 12, {}, {}, O::found, 7 * block - 1},
        {"back: across a block edge", false, 8 * block, {}, {}, O::found, 7 * block - 1},
        {"back: the first", false, block, {}, {}, O::found, 5},
        {"back: a failed block is passed over", false, 8 * block, {6}, {}, O::found, block - 3},
        {"back: a line that began blocks earlier", false, 30 * block, {}, {}, O::found, long_line_match},
        {"back: none before the first", false, 5, {}, {}, O::not_found, 0},
    };
    // With several readers each case runs a few times: the threads come out in other orders.
    // At a thread limit the first or a later thread cannot be started: the search goes on
    // with those it has.
    // The search's own thread reads each block, or has it shown in place.
    struct Readers {
        unsigned readers;
        std::optional<int> threads_allowed;
        bool in_place = false;
    };
    const Readers runs[] = {{1, {}}, {4, {}}, {4, {}}, {4, {}}, {4, {}}, {4, {}}, {4, {}},
                            {4, 0},  {4, 0},  {4, 1},  {4, 1},  {4, 2},  {4, 2},
                            {1, {}, true}, {4, {}, true}};
    for (const Readers& run : runs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(run.readers) + " readers" +
                         (run.threads_allowed ? ", threads for " + std::to_string(*run.threads_allowed) : "") +
                         (run.in_place ? ", shown in place" : ""));
            BlockFaultPc pc;
            pc.readers = run.readers;
            pc.shows_in_place = run.in_place;
            pc.write_file("F.TXT", file);
            const int handle = *pc.dos_open_read("F.TXT");
            const LimitedThreads limited(run.threads_allowed.value_or(search_readers_max));
            const ThreadStarter& starter = run.threads_allowed ? limited : ThreadStarter::plain();
            pc.failing_blocks = c.failing;
            pc.short_blocks = c.shortened;
            FileSearch search(pc, starter);
            const SearchPattern pattern("needle");
            const SearchResult result = c.forward ? search.find_after_line(handle, c.top, pattern, go_on)
                                                  : search.find_before(handle, c.top, pattern, go_on);
            EXPECT_EQ(result.outcome, c.outcome);
            if (c.outcome == O::found) {
                EXPECT_EQ(result.match, c.match);
                EXPECT_EQ(result.line_start, line_start_of(file, c.match));
            }
            // The helpers read only whole blocks, and only with several readers.
            for (const uint64_t offset : pc.offsets_read) EXPECT_EQ(offset % block, 0u);
            if (run.readers == 1 || run.threads_allowed == 0) {
                EXPECT_EQ(pc.reads_at, 0);
            }
            if (run.in_place && run.readers == 1) {
                EXPECT_GT(pc.views_shown, 0);
            }
            pc.dos_close(handle);
        }
    }
}

TEST(FileSearch, AFileCutUnderTheSearchGivesTheSameAnswerShownInPlaceOrRead) {
    // The file is cut while the search is held between two blocks (its progress is asked),
    // at a window's edge or inside the window that is mapped: the bytes past the new end are
    // gone from a mapping as from a read, and the search ends there, or passes over them
    // backwards, with the answer that reading gives. A window holds 128 blocks.
    constexpr uint64_t window = MappedWindow::window_bytes;
    const std::string word = "needle";
    const std::size_t size = 2 * window + 300 * 1000;
    const std::vector<std::size_t> offsets = {1000, window / 2 + 4500, window + 4090, window + block + 99,
                                              2 * window + 200 * 1000};
    const std::string file = planted(size, offsets, word);
    struct Case {
        const char* name;
        bool forward;
        uint64_t top;
        uint64_t cut_after;  // bytes looked at when the file is cut
        uint64_t cut_to;
        SearchResult::Outcome outcome;
        uint64_t match;
        // Whether looks at the window mapped before the cut run into it.
        bool looks_cut;
    };
    using O = SearchResult::Outcome;
    const Case cases[] = {
        {"inside the mapped window, before the match", true, 2000, block, window / 2, O::not_found, 0, true},
        {"inside the mapped window, the match kept", true, 2000, block, window / 2 + 5000, O::found, window / 2 + 4500, false},
        {"at a window's edge", true, window / 2 + 5000, window / 2 - 5000, window + 5000, O::found, window + 4090, false},
        {"at a window's edge, nothing left after it", true, window / 2 + 5000, window / 2 - 5000, window + 100, O::not_found, 0, false},
        {"back: the blocks past the new end passed over", false, 2 * window, block, window + 5000, O::found, window + 4090, true},
        {"back: cut to nothing", false, 2 * window, block, 0, O::not_found, 0, true},
    };
    for (const Case& c : cases) {
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (in_place ? ", shown in place" : ", read"));
            BlockFaultPc pc;
            pc.shows_in_place = in_place;
            pc.write_file("F.TXT", file);
            const int handle = *pc.dos_open_read("F.TXT");
            FileSearch search(pc);
            bool cut = false;
            const SearchProgress cut_once = [&](uint64_t done, uint64_t) {
                if (!cut && done >= c.cut_after) {
                    EXPECT_EQ(::truncate(pc.path("F.TXT").c_str(), static_cast<off_t>(c.cut_to)), 0);
                    cut = true;
                }
                return true;
            };
            const SearchPattern pattern(word);
            const SearchResult result = c.forward ? search.find_after_line(handle, c.top, pattern, cut_once)
                                                  : search.find_before(handle, c.top, pattern, cut_once);
            EXPECT_TRUE(cut);
            EXPECT_EQ(result.outcome, c.outcome);
            if (c.outcome == O::found) {
                EXPECT_EQ(result.match, c.match);
                EXPECT_EQ(result.line_start, line_start_of(file, c.match));
            }
            if (in_place) {
                EXPECT_GT(pc.views_shown, 0);
                EXPECT_TRUE(!c.looks_cut || pc.views_declined > 0) << "no look ran into the cut";
            }
            pc.dos_close(handle);
        }
    }
}

TEST(FileSearch, CancellingStopsEveryReader) {
    // The helpers are held in their first read until this thread's progress has been asked,
    // which then says stop: the search is cancelled, and the helpers have read no further
    // than they may run ahead of this thread's first step, however the threads ran.
    const std::string file = planted(64 * block, {63 * block + 100}, "needle");
    BlockFaultPc pc;
    pc.readers = 4;
    pc.hold_reads_at = true;
    pc.write_file("F.TXT", file);
    const int handle = *pc.dos_open_read("F.TXT");
    FileSearch search(pc);
    int asked = 0;
    const SearchResult result = search.find_after_line(handle, 0, SearchPattern("needle"), [&](uint64_t, uint64_t) {
        ++asked;
        pc.release_reads_at();
        return false;
    });
    EXPECT_EQ(result.outcome, SearchResult::Outcome::cancelled);
    EXPECT_EQ(asked, 1);
    EXPECT_LE(pc.offsets_read.size(), 4u * race_run_ahead_per_reader - 1);
    // The same search left to run finds the match.
    const SearchResult found = search.find_after_line(handle, 0, SearchPattern("needle"), go_on);
    EXPECT_EQ(found.outcome, SearchResult::Outcome::found);
    EXPECT_EQ(found.match, 63 * block + 100);
    pc.dos_close(handle);
}

}  // namespace
}  // namespace zt::test
