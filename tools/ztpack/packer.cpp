#include "ztpack/packer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "unpack/lzss.h"
#include "ztpack/memory_stream.h"

namespace zt {

namespace {

// Positions count through the text as the decoder sees it: the ring_fill_length spaces that
// every decoding starts with, then the input. The byte at position p is stored at ring
// position p mod 4096, so a reference to position p names ring position p & 0xFFF.
constexpr int64_t text_start = ring_fill_length;
// A reference reaches 1 to 4096 bytes back.
constexpr int64_t window_bytes = ring_size;
constexpr int max_length = reference_max_length;
constexpr int min_length = reference_min_length;

constexpr uint32_t literal_bits = 9;
constexpr uint32_t reference_bits = 17;

// The input is matched and parsed this many bytes at a time.
constexpr int64_t block_bytes = int64_t{1} << 20;
// It is read this many bytes at a time; the tables grow with what has come in, so that a
// small input needs little memory.
constexpr int64_t read_bytes = 64 * 1024;

// The binary trees of the match finder: one tree per first two bytes, a node per position
// in the window, ordered by the 18 bytes that start there.
constexpr std::size_t tree_slots = 2 * ring_size;
constexpr std::size_t tree_roots = 1 << 16;
constexpr int64_t no_node = -1;
constexpr int64_t parent_is_root = -2;
constexpr int64_t not_in_tree = -3;
// A text made to grow one path very long is matched less well rather than slowly.
constexpr int max_tree_depth = 1024;

constexpr int items_per_group = 8;
constexpr std::size_t output_flush_bytes = 64 * 1024;

struct Match {
    int length = 0;
    int64_t source = 0;
};

// How many of the 18 bytes at a and b agree, and whether a sorts before b.
inline int common_prefix(const uint8_t* a, const uint8_t* b, bool& a_first) {
    int at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 8 <= 16; at += 8) {
            uint64_t x = 0;
            uint64_t y = 0;
            std::memcpy(&x, a + at, 8);
            std::memcpy(&y, b + at, 8);
            if (x != y) {
                const int k = at + (std::countr_zero(x ^ y) >> 3);
                a_first = a[k] < b[k];
                return k;
            }
        }
    }
    for (; at < max_length; ++at) {
        if (a[at] != b[at]) {
            a_first = a[at] < b[at];
            return at;
        }
    }
    return max_length;
}

// Writes items as flag bytes, each followed by its eight items.
class GroupWriter {
public:
    explicit GroupWriter(ByteStream& output) : output_(output) { pending_.reserve(2 * output_flush_bytes); }

    void literal(uint8_t byte) {
        start_item(true);
        pending_.push_back(byte);
    }
    void reference(int64_t source, int length) {
        start_item(false);
        const unsigned position = static_cast<unsigned>(source) & (ring_size - 1);
        pending_.push_back(static_cast<uint8_t>(position & 0xFF));
        pending_.push_back(static_cast<uint8_t>(((position >> 8) << 4) | (length - min_length)));
    }
    // The last group stays short: the decoding ends where the data does.
    void finish() {
        if (!pending_.empty()) output_.write(pending_);
        pending_.clear();
    }

private:
    void start_item(bool is_literal) {
        if (items_ == items_per_group) {
            if (pending_.size() >= output_flush_bytes) {
                output_.write(pending_);
                pending_.clear();
            }
            flag_at_ = pending_.size();
            pending_.push_back(0);
            items_ = 0;
        }
        if (is_literal) pending_[flag_at_] |= static_cast<uint8_t>(1u << items_);
        ++items_;
    }

    ByteStream& output_;
    std::vector<uint8_t> pending_;
    std::size_t flag_at_ = 0;
    int items_ = items_per_group;
};

// One packing: the text read so far, the match finder over its window, the parse, the output.
class PackRun {
public:
    PackRun(ByteStream& input, ByteStream& output, ParseMode mode)
        : input_(input),
          mode_(mode),
          writer_(output),
          roots_(tree_roots, no_node),
          left_(tree_slots, no_node),
          right_(tree_slots, no_node),
          parent_(tree_slots, not_in_tree) {}

    bool run();

private:
    const uint8_t* bytes_at(int64_t position) const {
        return buffer_.data() + (position - base_);
    }
    static std::size_t slot(int64_t position) {
        return static_cast<std::size_t>(position) & (tree_slots - 1);
    }
    std::size_t root_of(int64_t position) const {
        const uint8_t* key = bytes_at(position);
        return (static_cast<std::size_t>(key[0]) << 8) | key[1];
    }

    void read_until(int64_t wanted_end);
    void keep_from(int64_t position);
    Match insert(int64_t position);
    void remove(int64_t node);
    int64_t& link_to(int64_t node);
    void parse_optimal(int64_t start, int64_t end);
    void parse_greedy(int64_t start, int64_t end);

    ByteStream& input_;
    ParseMode mode_;
    GroupWriter writer_;

    // buffer_[0] holds position base_; data runs to filled_end_, which after the end of the
    // input includes max_length zero bytes so that every key has its 18 bytes.
    std::vector<uint8_t> buffer_;
    int64_t base_ = 0;
    int64_t filled_end_ = 0;
    bool input_ended_ = false;
    int64_t text_end_ = 0;

    std::vector<int64_t> roots_;
    std::vector<int64_t> left_;
    std::vector<int64_t> right_;
    std::vector<int64_t> parent_;

    std::vector<uint8_t> match_length_;
    std::vector<int64_t> match_source_;
    std::vector<uint32_t> cost_;
    std::vector<uint8_t> choice_;
};

void PackRun::read_until(int64_t wanted_end) {
    while (!input_ended_ && filled_end_ < wanted_end) {
        const int64_t want = std::min(read_bytes, wanted_end - filled_end_);
        // Room for what is read and for the zero bytes that may follow it.
        const auto needed = static_cast<std::size_t>(filled_end_ - base_ + want + max_length);
        if (buffer_.size() < needed) buffer_.resize(std::max(needed, 2 * buffer_.size()));
        uint8_t* dest = buffer_.data() + (filled_end_ - base_);
        const std::size_t got = input_.read({dest, static_cast<std::size_t>(want)});
        filled_end_ += static_cast<int64_t>(got);
        if (got < static_cast<std::size_t>(want)) {
            input_ended_ = true;
            text_end_ = filled_end_;
            std::memset(buffer_.data() + (filled_end_ - base_), 0, max_length);
            filled_end_ += max_length;
        }
    }
}

// Drops the bytes before position, which no reference or tree node needs any more.
void PackRun::keep_from(int64_t position) {
    if (position <= base_) return;
    const int64_t kept = filled_end_ - position;
    std::memmove(buffer_.data(), buffer_.data() + (position - base_), static_cast<std::size_t>(kept));
    base_ = position;
}

int64_t& PackRun::link_to(int64_t node) {
    const int64_t parent = parent_[slot(node)];
    if (parent == parent_is_root) return roots_[root_of(node)];
    return left_[slot(parent)] == node ? left_[slot(parent)] : right_[slot(parent)];
}

void PackRun::remove(int64_t node) {
    const std::size_t s = slot(node);
    if (parent_[s] == not_in_tree) return;
    const int64_t left = left_[s];
    const int64_t right = right_[s];
    int64_t replacement = no_node;
    if (left == no_node) {
        replacement = right;
    } else if (right == no_node) {
        replacement = left;
    } else {
        // The node just before it in order: the rightmost of its left subtree.
        int64_t before = left;
        while (right_[slot(before)] != no_node) before = right_[slot(before)];
        if (before != left) {
            const int64_t before_parent = parent_[slot(before)];
            const int64_t before_left = left_[slot(before)];
            right_[slot(before_parent)] = before_left;
            if (before_left != no_node) parent_[slot(before_left)] = before_parent;
            left_[slot(before)] = left;
            parent_[slot(left)] = before;
        }
        right_[slot(before)] = right;
        parent_[slot(right)] = before;
        replacement = before;
    }
    link_to(node) = replacement;
    if (replacement != no_node) parent_[slot(replacement)] = parent_[s];
    parent_[s] = not_in_tree;
}

// The longest string within the window that position's bytes start with; then position joins
// the tree. The longest lies with the keys just before and after it in order, and both are on
// the way down to where it goes. A node whose 18 bytes equal the new one's leaves the tree and
// the newer takes its place.
Match PackRun::insert(int64_t position) {
    if (position > window_bytes) remove(position - window_bytes - 1);
    const uint8_t* key = bytes_at(position);
    const std::size_t s = slot(position);
    Match best;
    int64_t parent = parent_is_root;
    int64_t* link = &roots_[root_of(position)];
    for (int depth = 0;; ++depth) {
        const int64_t node = *link;
        if (node == no_node) {
            *link = position;
            left_[s] = no_node;
            right_[s] = no_node;
            parent_[s] = parent;
            return best;
        }
        if (depth == max_tree_depth) {
            parent_[s] = not_in_tree;
            return best;
        }
        bool key_first = false;
        const int common = common_prefix(key, bytes_at(node), key_first);
        if (common > best.length) best = {common, node};
        if (common == max_length) {
            const std::size_t n = slot(node);
            left_[s] = left_[n];
            right_[s] = right_[n];
            parent_[s] = parent_[n];
            if (left_[s] != no_node) parent_[slot(left_[s])] = position;
            if (right_[s] != no_node) parent_[slot(right_[s])] = position;
            *link = position;
            parent_[n] = not_in_tree;
            return best;
        }
        parent = node;
        link = key_first ? &left_[slot(node)] : &right_[slot(node)];
    }
}

// Fewest bits from each position to the block's end, then the items along that path.
void PackRun::parse_optimal(int64_t start, int64_t end) {
    const std::size_t count = static_cast<std::size_t>(end - start);
    cost_[count] = 0;
    for (std::size_t i = count; i-- > 0;) {
        uint32_t best = cost_[i + 1] + literal_bits;
        uint8_t choice = 0;
        const int longest = std::min<int>(match_length_[i], static_cast<int>(count - i));
        for (int length = min_length; length <= longest; ++length) {
            const uint32_t cost = cost_[i + static_cast<std::size_t>(length)] + reference_bits;
            if (cost < best) {
                best = cost;
                choice = static_cast<uint8_t>(length);
            }
        }
        cost_[i] = best;
        choice_[i] = choice;
    }
    for (std::size_t i = 0; i < count;) {
        if (choice_[i] == 0) {
            writer_.literal(*bytes_at(start + static_cast<int64_t>(i)));
            ++i;
        } else {
            // Any shorter run of a match is a match at the same source.
            writer_.reference(match_source_[i], choice_[i]);
            i += choice_[i];
        }
    }
}

void PackRun::parse_greedy(int64_t start, int64_t end) {
    const std::size_t count = static_cast<std::size_t>(end - start);
    for (std::size_t i = 0; i < count;) {
        const int length = std::min<int>(match_length_[i], static_cast<int>(count - i));
        if (length >= min_length) {
            writer_.reference(match_source_[i], length);
            i += static_cast<std::size_t>(length);
        } else {
            writer_.literal(*bytes_at(start + static_cast<int64_t>(i)));
            ++i;
        }
    }
}

bool PackRun::run() {
    buffer_.assign(static_cast<std::size_t>(text_start), ring_fill_byte);
    filled_end_ = text_start;
    read_until(text_start + block_bytes + max_length);
    // The spaces are in the ring before the first byte is decoded.
    for (int64_t p = 0; p < text_start; ++p) insert(p);

    int64_t start = text_start;
    for (;;) {
        keep_from(start - window_bytes - 1);
        read_until(start + block_bytes + max_length);
        const int64_t end = input_ended_ ? std::min(start + block_bytes, text_end_)
                                         : start + block_bytes;
        if (start >= end) break;
        const auto count = static_cast<std::size_t>(end - start);
        if (match_length_.size() < count) {
            match_length_.resize(count);
            match_source_.resize(count);
            cost_.resize(count + 1);
            choice_.resize(count);
        }
        for (int64_t p = start; p < end; ++p) {
            const Match match = insert(p);
            match_length_[static_cast<std::size_t>(p - start)] = static_cast<uint8_t>(match.length);
            match_source_[static_cast<std::size_t>(p - start)] = match.source;
        }
        if (mode_ == ParseMode::optimal) {
            parse_optimal(start, end);
        } else {
            parse_greedy(start, end);
        }
        start = end;
    }
    writer_.finish();
    return !input_.read_failed();
}

}  // namespace

bool lzss_pack(ByteStream& input, ByteStream& output, ParseMode mode) {
    // The run's tables are large; they live on the heap for the one packing.
    auto run = std::make_unique<PackRun>(input, output, mode);
    return run->run();
}

std::vector<uint8_t> lzss_pack_bytes(std::span<const uint8_t> text, ParseMode mode) {
    MemoryStream input(text);
    MemoryStream output;
    lzss_pack(input, output, mode);
    return output.bytes();
}

}  // namespace zt
