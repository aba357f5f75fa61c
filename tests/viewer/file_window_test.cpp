#include "viewer/file_window.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/sim_pc.h"

namespace zt::test {
namespace {

// A simulated PC whose DOS reads and seeks can be made to fail.
class FaultyReadPc : public SimPc {
public:
    bool reads_fail = false;
    bool seeks_fail = false;
    bool dos_seek(int handle, uint64_t offset) override {
        if (seeks_fail) return false;
        return SimPc::dos_seek(handle, offset);
    }
    std::optional<std::size_t> dos_read(int handle, std::span<uint8_t> dest) override {
        if (reads_fail) {
            ++dos_reads;
            return std::nullopt;
        }
        return SimPc::dos_read(handle, dest);
    }
};

// Bytes that tell their offsets apart.
std::string numbered_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

struct FileWindowFixture : ::testing::Test {
    FaultyReadPc pc;
    FileWindow window{pc};
    std::string bytes;

    void open_file(std::size_t size) {
        bytes = numbered_bytes(size);
        pc.write_file("DATA.BIN", bytes);
        const std::optional<int> handle = pc.dos_open_read("DATA.BIN");
        ASSERT_TRUE(handle.has_value());
        window.window_attach(*handle);
    }
    // The file byte that a position names now.
    int file_byte(Position position) const {
        return static_cast<uint8_t>(bytes.at(static_cast<std::size_t>(window.offset_of(position))));
    }
};

TEST_F(FileWindowFixture, ForwardToTheEndAndBackOnEdgeSizes) {
    struct Case {
        std::size_t size;
        // After every byte has been stepped over and the step has found no more data:
        Position end_position;
        int64_t end_offset;
        uint16_t end_mark;
        int slides;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {100, 100, 0, 100, 0},
        {16383, 16383, 0, 16383, 0},
        {16384, 16384, 0, 16384, 0},
        {16385, 16385, 0, 16385, 0},
        {32767, 32767, 0, 32767, 0},
        // The step at 32768 slides, reads nothing at 32768 and reports the end at 16384.
        {32768, 16384, 16384, 16384, 1},
        {32769, 16385, 16384, 16385, 1},
        {49152, 16384, 32768, 16384, 2},
        {65537, 16385, 49152, 16385, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        FaultyReadPc sim;
        FileWindow w(sim);
        bytes = numbered_bytes(c.size);
        sim.write_file("DATA.BIN", bytes);
        w.window_attach(*sim.dos_open_read("DATA.BIN"));

        Position position = w.window_home();
        EXPECT_EQ(position, 0);
        EXPECT_EQ(w.window_offset(), 0);
        EXPECT_EQ(w.window_end(), c.size < 32768 ? c.size : window_end_none);
        EXPECT_EQ(sim.dos_reads, 1);

        // The top names the same file byte through every slide.
        w.page_top = 5;
        const int64_t top_offset = w.offset_of(w.page_top);
        std::size_t at = 0;
        for (int byte; (byte = w.window_next_byte(position)) != window_no_byte; ++at) {
            ASSERT_LT(at, c.size);
            ASSERT_EQ(byte, static_cast<uint8_t>(bytes[at])) << "at " << at;
            ASSERT_EQ(w.offset_of(position), static_cast<int64_t>(at + 1));
            ASSERT_EQ(w.offset_of(w.page_top), top_offset);
        }
        EXPECT_EQ(at, c.size);
        EXPECT_EQ(position, c.end_position);
        EXPECT_EQ(w.window_offset(), c.end_offset);
        EXPECT_EQ(w.window_end(), c.end_mark);
        EXPECT_EQ(sim.dos_reads, 1 + c.slides);
        EXPECT_EQ(w.page_top, 5 - 16384 * c.slides);
        // Asking again neither moves nor reads.
        EXPECT_EQ(w.window_next_byte(position), window_no_byte);
        EXPECT_EQ(position, c.end_position);
        EXPECT_EQ(sim.dos_reads, 1 + c.slides);

        // Back over the same bytes, in reverse order, sliding back block by block.
        const int reads_before_back = sim.dos_reads;
        for (std::size_t left = c.size; left > 0; --left) {
            const int byte = w.window_prev_byte(position);
            ASSERT_EQ(byte, static_cast<uint8_t>(bytes[left - 1])) << "at " << left - 1;
            ASSERT_EQ(w.offset_of(position), static_cast<int64_t>(left - 1));
            ASSERT_EQ(w.offset_of(w.page_top), top_offset);
        }
        EXPECT_EQ(w.window_prev_byte(position), window_no_byte);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(w.window_offset(), 0);
        EXPECT_EQ(w.page_top, 5);
        // One read per slide back, one block each.
        EXPECT_EQ(sim.dos_reads - reads_before_back, c.slides);
        for (const uint64_t seek : sim.seeks) EXPECT_EQ(seek % 16384, 0u) << seek;
    }
}

TEST_F(FileWindowFixture, SlideBackRefillsTheFirstHalf) {
    open_file(70000);
    Position position = window.window_home();
    // Forward to the second block of a window at 16384.
    while (window.window_offset() < 16384) window.window_next_byte(position);
    position = 0;
    window.page_top = 100;
    EXPECT_EQ(window.window_prev_byte(position), static_cast<uint8_t>(bytes[16383]));
    EXPECT_EQ(position, 16383);
    EXPECT_EQ(window.window_offset(), 0);
    EXPECT_EQ(window.window_end(), window_end_none);
    EXPECT_EQ(window.page_top, 100 + 16384);
    // The second half holds the file's bytes 16384 to 32767.
    Position probe = 16384;
    for (std::size_t at = 16384; at < 32768; ++at) {
        ASSERT_EQ(window.window_next_byte(probe), static_cast<uint8_t>(bytes[at]));
    }
}

TEST_F(FileWindowFixture, HomeReadsOnlyWhenItMust) {
    open_file(50000);
    EXPECT_EQ(window.window_home(), 0);
    EXPECT_EQ(pc.dos_reads, 1);
    EXPECT_EQ(window.window_home(), 0);
    EXPECT_EQ(pc.dos_reads, 1);
    Position position = 32768;
    window.window_next_byte(position);
    EXPECT_EQ(window.window_offset(), 16384);
    EXPECT_EQ(pc.dos_reads, 2);
    EXPECT_EQ(window.window_home(), 0);
    EXPECT_EQ(window.window_offset(), 0);
    EXPECT_EQ(pc.dos_reads, 3);
    EXPECT_EQ(pc.seeks.back(), 0u);
    // A newly attached file is read by the first home, even where the window stood at 0.
    window.window_attach(*pc.dos_open_read("DATA.BIN"));
    window.window_home();
    EXPECT_EQ(pc.dos_reads, 4);
}

TEST_F(FileWindowFixture, LoadAtPutsTheOffsetInTheWindow) {
    open_file(100000);
    window.window_home();
    window.page_top = 10;
    const int64_t top_offset = window.offset_of(window.page_top);
    struct Case {
        uint64_t offset;
        int64_t window_offset;
        bool reads;
    };
    const Case cases[] = {
        {0, 0, false},      {20000, 0, false},     {40000, 16384, true}, {49151, 16384, false},
        {49152, 32768, true}, {99999, 81920, true}, {100000, 81920, false}, {5, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        const int reads = pc.dos_reads;
        const Position position = window.window_load_at(c.offset);
        EXPECT_EQ(window.window_offset(), c.window_offset);
        EXPECT_EQ(window.offset_of(position), static_cast<int64_t>(c.offset));
        EXPECT_EQ(pc.dos_reads - reads, c.reads ? 1 : 0);
        EXPECT_EQ(window.offset_of(window.page_top), top_offset);
        Position step = position;
        const int byte = window.window_next_byte(step);
        if (c.offset < bytes.size()) {
            EXPECT_EQ(byte, static_cast<uint8_t>(bytes[c.offset]));
        } else {
            EXPECT_EQ(byte, window_no_byte);
        }
    }
    for (const uint64_t seek : pc.seeks) EXPECT_EQ(seek % 16384, 0u) << seek;
}

TEST_F(FileWindowFixture, FailedReadsShowAsTheEndOrTheStartAndNeverAsOtherBytes) {
    open_file(100000);
    Position position = window.window_home();
    while (window.window_offset() < 49152) window.window_next_byte(position);
    // A slide forward whose read fails: the file seems to end at the block's start.
    pc.reads_fail = true;
    position = 32768;
    EXPECT_EQ(window.window_next_byte(position), window_no_byte);
    EXPECT_EQ(position, 16384);
    EXPECT_EQ(window.window_end(), 16384);
    EXPECT_EQ(window.offset_of(position), 81920);
    // Going back is fine while the bytes are in the window...
    for (int i = 0; i < 16384; ++i) {
        const int byte = window.window_prev_byte(position);
        ASSERT_EQ(byte, file_byte(position));
    }
    EXPECT_EQ(position, 0);
    // ...and a slide back whose read fails reports the start rather than a stale byte.
    EXPECT_EQ(window.window_prev_byte(position), window_no_byte);
    EXPECT_EQ(position, 0);
    Position probe = position;
    EXPECT_EQ(window.window_next_byte(probe), window_no_byte);
    // Once the file reads again, stepping back slides and gives the right bytes.
    pc.reads_fail = false;
    const int byte = window.window_prev_byte(position);
    ASSERT_NE(byte, window_no_byte);
    EXPECT_EQ(byte, file_byte(position));
    for (int i = 0; i < 40000; ++i) {
        Position forward = position;
        const int next = window.window_next_byte(forward);
        if (next == window_no_byte) break;
        ASSERT_EQ(next, file_byte(position)) << "offset " << window.offset_of(position);
        position = forward;
    }
    EXPECT_EQ(window.window_home(), 0);
    Position start = 0;
    EXPECT_EQ(window.window_next_byte(start), static_cast<uint8_t>(bytes[0]));
}

TEST_F(FileWindowFixture, FailedSeekCountsAsAnEmptyBlock) {
    open_file(100000);
    Position position = window.window_home();
    position = 32768;
    window.window_next_byte(position);
    // Back to the start: the file pointer now stands after the first block.
    position = 0;
    window.window_prev_byte(position);
    ASSERT_EQ(window.window_offset(), 0);
    // Whatever the pointer's place, nothing read there may stand for the block at 32768.
    pc.seeks_fail = true;
    position = 32768;
    EXPECT_EQ(window.window_next_byte(position), window_no_byte);
    EXPECT_EQ(window.window_end(), 16384);
    EXPECT_EQ(window.offset_of(position), 32768);
}

TEST(FileWindowSkips, PassWhatStepsWouldAndSlideOnlyThroughThem) {
    // Two windows on the same file: one steps over every byte, the other skips to the marked
    // byte and then steps (and skips again after a step that slid). At each marked byte, and at the end and the start of the file,
    // both stand at the same place, slid and read alike.
    struct Case {
        std::size_t size;
        std::vector<std::size_t> marks;
    };
    const Case cases[] = {
        {0, {}},
        {100, {}},
        {100, {0, 99}},
        {32768, {16383, 16384, 32767}},
        {32769, {32768}},
        {70000, {0, 1, 32766, 32767, 32768, 49151, 49152, 69999}},
        {200000, {100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", " + std::to_string(c.marks.size()) + " marks");
        std::string bytes(c.size, 'x');
        for (const std::size_t at : c.marks) bytes[at] = '\n';
        SimPc stepping_pc, skipping_pc;
        FileWindow stepping(stepping_pc), skipping(skipping_pc);
        for (auto [pc, window] : {std::pair{&stepping_pc, &stepping}, std::pair{&skipping_pc, &skipping}}) {
            pc->write_file("DATA.BIN", bytes);
            window->window_attach(*pc->dos_open_read("DATA.BIN"));
            window->window_home();
            window->page_top = 7;
        }
        Position step_at = 0, skip_at = 0;
        const auto agree = [&](const std::string& where) {
            SCOPED_TRACE(where);
            EXPECT_EQ(skip_at, step_at);
            EXPECT_EQ(skipping.window_offset(), stepping.window_offset());
            EXPECT_EQ(skipping.window_end(), stepping.window_end());
            EXPECT_EQ(skipping.page_top, stepping.page_top);
            EXPECT_EQ(skipping_pc.dos_reads, stepping_pc.dos_reads);
        };
        std::size_t marks_seen = 0;
        for (;;) {
            int stepped;
            do stepped = stepping.window_next_byte(step_at);
            while (stepped != '\n' && stepped != window_no_byte);
            int skipped;
            do {
                skipping.window_skip_to(skip_at, '\n');
                skipped = skipping.window_next_byte(skip_at);
            } while (skipped != '\n' && skipped != window_no_byte);
            ASSERT_EQ(skipped, stepped);
            agree("forward, after mark " + std::to_string(marks_seen));
            if (stepped == window_no_byte) break;
            ++marks_seen;
        }
        EXPECT_EQ(marks_seen, c.marks.size());
        for (;;) {
            int stepped;
            do stepped = stepping.window_prev_byte(step_at);
            while (stepped != '\n' && stepped != window_no_byte);
            int skipped;
            do {
                skipping.window_skip_back_to(skip_at, '\n');
                skipped = skipping.window_prev_byte(skip_at);
            } while (skipped != '\n' && skipped != window_no_byte);
            ASSERT_EQ(skipped, stepped);
            agree("back, before mark " + std::to_string(marks_seen));
            if (stepped == window_no_byte) break;
            ASSERT_GT(marks_seen, 0u);
            --marks_seen;
            EXPECT_EQ(skipping.offset_of(skip_at), static_cast<int64_t>(c.marks[marks_seen]));
        }
        EXPECT_EQ(marks_seen, 0u);
        EXPECT_EQ(skip_at, 0);
    }
}

}  // namespace
}  // namespace zt::test
