// The text the viewer's Find looks for, and the matcher that finds it in a run of bytes:
// ASCII letters match either case, every other byte only itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zt {

// The longest text the Find line takes.
constexpr std::size_t search_text_max = 60;

// The vectors the matcher steps with: the portable ones (16 places a step), or the widest
// that the processor here has.
enum class MatchVectors { portable, widest };

class SearchPattern {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The text's first search_text_max bytes.
    explicit SearchPattern(std::string_view text = {}, MatchVectors vectors = MatchVectors::widest);

    // Whether the processor here has vectors wider than the portable ones.
    static bool wide_vectors();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::string& text() const { return text_; }

    // Whether byte b matches the pattern's byte at index i.
    bool byte_matches(std::size_t i, uint8_t b) const {
        return static_cast<uint8_t>(b | fold_[i]) == want_[i];
    }
    // The place of the pattern's rarest byte in text, when it is rare enough that a scan
    // does best to look for it first.
    std::optional<std::size_t> rare_index() const { return rare_index_; }
    // Whether the pattern matches the size() bytes from p on.
    bool matches_at(const uint8_t* p) const;

    // The index of the first and of the last match that lies wholly inside bytes; npos when
    // there is none (or the pattern is empty).
    std::size_t find_first(std::span<const uint8_t> bytes) const;
    std::size_t find_last(std::span<const uint8_t> bytes) const;

private:
    std::string text_;
    std::size_t size_ = 0;
    bool wide_ = false;
    // A byte matches when (byte | fold) == want: fold is 20h for letters, whose two cases
    // differ only in that bit (and no byte but the two letters gives that value), else 0.
    std::array<uint8_t, search_text_max> fold_{};
    std::array<uint8_t, search_text_max> want_{};
    std::optional<std::size_t> rare_index_;
};

}  // namespace zt
