#include "viewer/search_pattern.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

namespace zt {

namespace {

constexpr uint8_t case_bit = 0x20;

bool ascii_letter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// How rare a byte is in text of the kind the viewer shows, roughly: the letters from the most
// common to the least, blanks and line ends below them all, digits and punctuation about as
// rare as the rare letters, every other byte rarer still.
int text_rarity(uint8_t b) {
    constexpr std::string_view letters = "etaoinshrdlcumwfgypbvkjxqz";
    if (b == ' ' || b == '\n' || b == '\r' || b == '\t') return 0;
    if (ascii_letter(b)) return 1 + static_cast<int>(letters.find(static_cast<char>(b | case_bit)));
    if (b >= '!' && b <= '~') return 20;
    return 30;
}
// The rarity from which a byte is rare enough to be looked for first: that of 'w', the most
// common letter after the fourteen that make up most of a text.
constexpr int rare_from = 15;

// The scan looks at `width` starting places per step: the pattern's first byte against the
// bytes there and its last byte against the bytes size() - 1 further on. Four steps are
// tested at once, and only places where both bytes match are compared in full. The bytes are
// taken as vectors of the compiler's own kind, which it maps onto the machine's vector
// instructions; no vector passes between functions, so each scan is compiled whole for the
// instructions it may use.
template <std::size_t width>
struct Scan {
    typedef uint8_t Lanes __attribute__((vector_size(width)));
    typedef int8_t Mask __attribute__((vector_size(width)));
    static constexpr std::size_t words = width / 8;
    static constexpr std::size_t unrolled = 4 * width;

    Lanes fold_first, want_first, fold_last, want_last, fold_rare, want_rare;
    std::size_t last;
    std::size_t rare;

    // No vector is given or taken by value: a function that did so would change its calling
    // convention with the instructions it is compiled for.
    [[gnu::always_inline]] static void splat(uint8_t b, Lanes& lanes) { std::memset(&lanes, b, sizeof lanes); }
    [[gnu::always_inline]] static void load(const uint8_t* p, Lanes& lanes) { std::memcpy(&lanes, p, sizeof lanes); }
    [[gnu::always_inline]] Scan(const uint8_t* fold, const uint8_t* want, std::size_t size, std::size_t rare_index)
        : last(size - 1), rare(rare_index) {
        splat(fold[0], fold_first);
        splat(want[0], want_first);
        splat(fold[last], fold_last);
        splat(want[last], want_last);
        splat(fold[rare], fold_rare);
        splat(want[rare], want_rare);
    }

    // A byte of ones for each of the width places from p where both bytes match.
    [[gnu::always_inline]] void hits(const uint8_t* p, Mask& mask) const {
        Lanes first, final;
        load(p, first);
        load(p + last, final);
        mask = ((first | fold_first) == want_first) & ((final | fold_last) == want_last);
    }
    // The same as words, for looking at one place after another.
    [[gnu::always_inline]] void candidates(const uint8_t* p, uint64_t (&out)[words]) const {
        Mask mask;
        hits(p, mask);
        std::memcpy(out, &mask, sizeof out);
    }
    // Whether any place of the mask is set: its halves folded together down to 16 places,
    // which the processor's own instruction tests where it has one.
    [[gnu::always_inline]] static bool any_set(const Mask& mask) {
        if constexpr (width > 16) {
            typename Scan<width / 2>::Mask low, high;
            std::memcpy(&low, &mask, sizeof low);
            std::memcpy(&high, reinterpret_cast<const char*>(&mask) + sizeof low, sizeof high);
            return Scan<width / 2>::any_set(low | high);
        } else {
            static_assert(width == 16);
#if defined(__SSE2__)
            typedef char Bytes __attribute__((vector_size(16)));
            return __builtin_ia32_pmovmskb128(reinterpret_cast<const Bytes&>(mask)) != 0;
#else
            uint64_t out[words];
            std::memcpy(out, &mask, sizeof out);
            return (out[0] | out[1]) != 0;
#endif
        }
    }
    // Whether the pattern's rare byte matches at any of the unrolled places from p: a test
    // of one byte a place, which lets most of a text go by at half the cost of any().
    [[gnu::always_inline]] bool any_rare(const uint8_t* p) const {
        Lanes b0, b1, b2, b3;
        load(p + rare, b0);
        load(p + rare + width, b1);
        load(p + rare + 2 * width, b2);
        load(p + rare + 3 * width, b3);
        const Mask mask = ((b0 | fold_rare) == want_rare) | ((b1 | fold_rare) == want_rare) |
                          ((b2 | fold_rare) == want_rare) | ((b3 | fold_rare) == want_rare);
        return any_set(mask);
    }
    // Whether any of the unrolled places from p may hold a match: with a rare byte, first
    // that one; then the first and last bytes.
    [[gnu::always_inline]] bool maybe(const uint8_t* p, bool with_rare) const {
        return (!with_rare || any_rare(p)) && any(p);
    }
    // Whether any of the unrolled places from p is a candidate.
    [[gnu::always_inline]] bool any(const uint8_t* p) const {
        Mask m0, m1, m2, m3;
        hits(p, m0);
        hits(p + width, m1);
        hits(p + 2 * width, m2);
        hits(p + 3 * width, m3);
        const Mask mask = m0 | m1 | m2 | m3;
        return any_set(mask);
    }
};

// The first (or last) candidate among the width places from at that matches in full.
template <std::size_t words>
std::size_t first_candidate(const SearchPattern& pattern, const uint8_t* data, std::size_t at,
                            uint64_t (&c)[words]) {
    for (std::size_t w = 0; w < words; ++w) {
        while (c[w] != 0) {
            const int bit = std::countr_zero(c[w]);
            const std::size_t place = at + w * 8 + static_cast<std::size_t>(bit / 8);
            if (pattern.matches_at(data + place)) return place;
            c[w] &= ~(uint64_t{0xFF} << (bit & ~7));
        }
    }
    return SearchPattern::npos;
}

template <std::size_t words>
std::size_t last_candidate(const SearchPattern& pattern, const uint8_t* data, std::size_t at,
                           uint64_t (&c)[words]) {
    for (std::size_t w = words; w-- > 0;) {
        while (c[w] != 0) {
            const int bit = 63 - std::countl_zero(c[w]);
            const std::size_t place = at + w * 8 + static_cast<std::size_t>(bit / 8);
            if (pattern.matches_at(data + place)) return place;
            c[w] &= ~(uint64_t{0xFF} << (bit & ~7));
        }
    }
    return SearchPattern::npos;
}

template <std::size_t width>
[[gnu::always_inline]] inline std::size_t scan_first(const SearchPattern& pattern, const uint8_t* fold,
                                                     const uint8_t* want, const uint8_t* data,
                                                     std::size_t places) {
    using S = Scan<width>;
    const std::optional<std::size_t> rare = pattern.rare_index();
    const S scan(fold, want, pattern.size(), rare.value_or(0));
    uint64_t c[S::words];
    std::size_t at = 0;
    for (; at + S::unrolled <= places; at += S::unrolled) {
        if (!scan.maybe(data + at, rare.has_value())) continue;
        for (std::size_t from = at; from < at + S::unrolled; from += width) {
            scan.candidates(data + from, c);
            if (const std::size_t place = first_candidate(pattern, data, from, c); place != SearchPattern::npos) {
                return place;
            }
        }
    }
    for (; at + width <= places; at += width) {
        scan.candidates(data + at, c);
        if (const std::size_t place = first_candidate(pattern, data, at, c); place != SearchPattern::npos) {
            return place;
        }
    }
    for (; at < places; ++at) {
        if (pattern.matches_at(data + at)) return at;
    }
    return SearchPattern::npos;
}

template <std::size_t width>
[[gnu::always_inline]] inline std::size_t scan_last(const SearchPattern& pattern, const uint8_t* fold,
                                                    const uint8_t* want, const uint8_t* data,
                                                    std::size_t places) {
    using S = Scan<width>;
    const std::optional<std::size_t> rare = pattern.rare_index();
    const S scan(fold, want, pattern.size(), rare.value_or(0));
    uint64_t c[S::words];
    // places counts the starting places not yet looked at, from 0 up.
    for (; places >= S::unrolled; places -= S::unrolled) {
        const std::size_t at = places - S::unrolled;
        if (!scan.maybe(data + at, rare.has_value())) continue;
        for (std::size_t from = at + S::unrolled; from > at;) {
            from -= width;
            scan.candidates(data + from, c);
            if (const std::size_t place = last_candidate(pattern, data, from, c); place != SearchPattern::npos) {
                return place;
            }
        }
    }
    for (; places >= width; places -= width) {
        const std::size_t at = places - width;
        scan.candidates(data + at, c);
        if (const std::size_t place = last_candidate(pattern, data, at, c); place != SearchPattern::npos) {
            return place;
        }
    }
    while (places-- > 0) {
        if (pattern.matches_at(data + places)) return places;
    }
    return SearchPattern::npos;
}

// 16 places a step everywhere; 32 where the processor has AVX2, each scan compiled for it.
constexpr std::size_t portable_width = 16;

#if defined(__x86_64__) || defined(__i386__)
constexpr std::size_t wide_width = 32;

[[gnu::target("avx2")]] std::size_t scan_first_wide(const SearchPattern& pattern, const uint8_t* fold,
                                                    const uint8_t* want, const uint8_t* data, std::size_t places) {
    return scan_first<wide_width>(pattern, fold, want, data, places);
}

[[gnu::target("avx2")]] std::size_t scan_last_wide(const SearchPattern& pattern, const uint8_t* fold,
                                                   const uint8_t* want, const uint8_t* data, std::size_t places) {
    return scan_last<wide_width>(pattern, fold, want, data, places);
}

bool wide_vectors_here() { return __builtin_cpu_supports("avx2") != 0; }
#else
std::size_t scan_first_wide(const SearchPattern& pattern, const uint8_t* fold, const uint8_t* want,
                            const uint8_t* data, std::size_t places) {
    return scan_first<portable_width>(pattern, fold, want, data, places);
}

std::size_t scan_last_wide(const SearchPattern& pattern, const uint8_t* fold, const uint8_t* want,
                           const uint8_t* data, std::size_t places) {
    return scan_last<portable_width>(pattern, fold, want, data, places);
}

bool wide_vectors_here() { return false; }
#endif

}  // namespace

SearchPattern::SearchPattern(std::string_view text, MatchVectors vectors)
    : text_(text.substr(0, search_text_max)),
      size_(text_.size()),
      wide_(vectors == MatchVectors::widest && wide_vectors_here()) {
    int rarest = rare_from - 1;
    for (std::size_t i = 0; i < size_; ++i) {
        const auto b = static_cast<uint8_t>(text_[i]);
        fold_[i] = ascii_letter(b) ? case_bit : 0;
        want_[i] = static_cast<uint8_t>(b | fold_[i]);
        if (text_rarity(b) > rarest) {
            rarest = text_rarity(b);
            rare_index_ = i;
        }
    }
}

bool SearchPattern::matches_at(const uint8_t* p) const {
    for (std::size_t i = 0; i < size_; ++i) {
        if (!byte_matches(i, p[i])) return false;
    }
    return true;
}

std::size_t SearchPattern::find_first(std::span<const uint8_t> bytes) const {
    if (size_ == 0 || bytes.size() < size_) return npos;
    const std::size_t places = bytes.size() - size_ + 1;
    if (wide_) return scan_first_wide(*this, fold_.data(), want_.data(), bytes.data(), places);
    return scan_first<portable_width>(*this, fold_.data(), want_.data(), bytes.data(), places);
}

std::size_t SearchPattern::find_last(std::span<const uint8_t> bytes) const {
    if (size_ == 0 || bytes.size() < size_) return npos;
    const std::size_t places = bytes.size() - size_ + 1;
    if (wide_) return scan_last_wide(*this, fold_.data(), want_.data(), bytes.data(), places);
    return scan_last<portable_width>(*this, fold_.data(), want_.data(), bytes.data(), places);
}

bool SearchPattern::wide_vectors() { return wide_vectors_here(); }

}  // namespace zt
