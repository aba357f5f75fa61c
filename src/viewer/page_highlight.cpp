/*
 * Cells wait in one ring and the latest bytes in another; the caller holds a byte's cells, reports
 * the byte, then drains what has settled.
 */
#include "viewer/page_highlight.h"

namespace zt {

void PageHighlight::hold(uint32_t offset, uint8_t ch) {
    // bytes_read_ is still this byte's index, so hold must come before byte_read.
    held_[(held_first_ + held_count_) % held_.size()] = {{offset, ch, false}, bytes_read_};
    ++held_count_;
}

void PageHighlight::byte_read(uint8_t byte) {
    const std::size_t span = pattern_.size();
    recent_[bytes_read_ % span] = byte;
    ++bytes_read_;
    if (bytes_read_ < span) return;
    const uint64_t first = bytes_read_ - span;
    bool match = true;
    for (std::size_t i = 0; i < span && match; ++i) {
        // With span 3 and 5 bytes read, first is 2, so slots 2, 0, 1 run oldest to newest.
        match = pattern_.byte_matches(i, recent_[(first + i) % span]);
    }
    if (match) {
        for (std::size_t i = 0; i < held_count_; ++i) {
            HeldCell& held = held_[(held_first_ + i) % held_.size()];
            if (held.byte >= first) held.cell.reversed = true;
        }
    }
    // A match that ends later starts after the first of these bytes.
    settled_before_ = first + 1;
}

std::optional<PageHighlight::Cell> PageHighlight::take_settled() {
    // Cells are held in byte order: if the first is unsettled, all are.
    if (held_count_ == 0 || held_[held_first_].byte >= settled_before_) return std::nullopt;
    return take_any();
}

std::optional<PageHighlight::Cell> PageHighlight::take_any() {
    if (held_count_ == 0) return std::nullopt;
    const Cell cell = held_[held_first_].cell;
    held_first_ = (held_first_ + 1) % held_.size();
    --held_count_;
    return cell;
}

}  // namespace zt
