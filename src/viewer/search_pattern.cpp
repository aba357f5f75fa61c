#include "viewer/search_pattern.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace zt {

namespace {

constexpr uint8_t case_bit = 0x20;

bool ascii_letter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// 16 bytes as one value; the compiler maps the operations onto the machine's vector
// instructions where it has them.
typedef uint8_t Lanes __attribute__((vector_size(16)));
constexpr std::size_t lane_count = sizeof(Lanes);

Lanes splat(uint8_t b) {
    Lanes lanes;
    std::memset(&lanes, b, sizeof lanes);
    return lanes;
}

Lanes load(const uint8_t* p) {
    Lanes lanes;
    std::memcpy(&lanes, p, sizeof lanes);
    return lanes;
}

// The candidates of one step as four words, a byte of ones for each place where the
// pattern's first and last bytes both match.
struct Candidates {
    uint64_t words[lane_count / 8];
};

}  // namespace

SearchPattern::SearchPattern(std::string_view text)
    : text_(text.substr(0, search_text_max)), size_(text_.size()) {
    for (std::size_t i = 0; i < size_; ++i) {
        const auto b = static_cast<uint8_t>(text_[i]);
        fold_[i] = ascii_letter(b) ? case_bit : 0;
        want_[i] = static_cast<uint8_t>(b | fold_[i]);
    }
}

bool SearchPattern::matches_at(const uint8_t* p) const {
    for (std::size_t i = 0; i < size_; ++i) {
        if (!byte_matches(i, p[i])) return false;
    }
    return true;
}

// Both searches look at 16 starting places per vector: the pattern's first byte against
// the bytes there and its last byte against the bytes size() - 1 further on. Four vectors
// are tested at once, and only places where both bytes match are compared in full.
namespace {

struct Scan {
    Lanes fold_first, want_first, fold_last, want_last;
    std::size_t last;

    auto hits(const uint8_t* p) const {
        return ((load(p) | fold_first) == want_first) & ((load(p + last) | fold_last) == want_last);
    }
};

template <typename Hits>
bool any(const Hits& hits) {
    Candidates c;
    std::memcpy(&c, &hits, sizeof c);
    return (c.words[0] | c.words[1]) != 0;
}

}  // namespace

std::size_t SearchPattern::find_first(std::span<const uint8_t> bytes) const {
    if (size_ == 0 || bytes.size() < size_) return npos;
    const uint8_t* data = bytes.data();
    const std::size_t places = bytes.size() - size_ + 1;
    const std::size_t last = size_ - 1;
    const Scan scan{splat(fold_[0]), splat(want_[0]), splat(fold_[last]), splat(want_[last]), last};
    // The first match among the 16 places from at, given their hits.
    const auto first_in = [&](const auto& hits, std::size_t at) -> std::size_t {
        Candidates c;
        std::memcpy(&c, &hits, sizeof c);
        for (std::size_t w = 0; w < std::size(c.words); ++w) {
            while (c.words[w] != 0) {
                const int bit = std::countr_zero(c.words[w]);
                const std::size_t place = at + w * 8 + static_cast<std::size_t>(bit / 8);
                if (matches_at(data + place)) return place;
                c.words[w] &= ~(uint64_t{0xFF} << (bit & ~7));
            }
        }
        return npos;
    };
    std::size_t at = 0;
    for (; at + 4 * lane_count <= places; at += 4 * lane_count) {
        const auto h0 = scan.hits(data + at), h1 = scan.hits(data + at + lane_count),
                   h2 = scan.hits(data + at + 2 * lane_count), h3 = scan.hits(data + at + 3 * lane_count);
        if (!any(h0 | h1 | h2 | h3)) continue;
        for (const auto& [hits, from] : {std::pair{h0, at}, std::pair{h1, at + lane_count},
                                         std::pair{h2, at + 2 * lane_count}, std::pair{h3, at + 3 * lane_count}}) {
            if (const std::size_t place = first_in(hits, from); place != npos) return place;
        }
    }
    for (; at + lane_count <= places; at += lane_count) {
        if (const std::size_t place = first_in(scan.hits(data + at), at); place != npos) return place;
    }
    for (; at < places; ++at) {
        if (matches_at(data + at)) return at;
    }
    return npos;
}

std::size_t SearchPattern::find_last(std::span<const uint8_t> bytes) const {
    if (size_ == 0 || bytes.size() < size_) return npos;
    const uint8_t* data = bytes.data();
    std::size_t places = bytes.size() - size_ + 1;
    const std::size_t last = size_ - 1;
    const Scan scan{splat(fold_[0]), splat(want_[0]), splat(fold_[last]), splat(want_[last]), last};
    const auto last_in = [&](const auto& hits, std::size_t at) -> std::size_t {
        Candidates c;
        std::memcpy(&c, &hits, sizeof c);
        for (std::size_t w = std::size(c.words); w-- > 0;) {
            while (c.words[w] != 0) {
                const int bit = 63 - std::countl_zero(c.words[w]);
                const std::size_t place = at + w * 8 + static_cast<std::size_t>(bit / 8);
                if (matches_at(data + place)) return place;
                c.words[w] &= ~(uint64_t{0xFF} << (bit & ~7));
            }
        }
        return npos;
    };
    // places counts the starting places not yet looked at, from 0 up.
    for (; places >= 4 * lane_count; places -= 4 * lane_count) {
        const std::size_t at = places - 4 * lane_count;
        const auto h0 = scan.hits(data + at), h1 = scan.hits(data + at + lane_count),
                   h2 = scan.hits(data + at + 2 * lane_count), h3 = scan.hits(data + at + 3 * lane_count);
        if (!any(h0 | h1 | h2 | h3)) continue;
        for (const auto& [hits, from] : {std::pair{h3, at + 3 * lane_count}, std::pair{h2, at + 2 * lane_count},
                                         std::pair{h1, at + lane_count}, std::pair{h0, at}}) {
            if (const std::size_t place = last_in(hits, from); place != npos) return place;
        }
    }
    for (; places >= lane_count; places -= lane_count) {
        const std::size_t at = places - lane_count;
        if (const std::size_t place = last_in(scan.hits(data + at), at); place != npos) return place;
    }
    while (places-- > 0) {
        if (matches_at(data + places)) return places;
    }
    return npos;
}

}  // namespace zt
