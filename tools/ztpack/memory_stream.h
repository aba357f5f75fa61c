// A byte stream over bytes in memory: reads a given text, or gathers what is written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "pc_services/pc.h"

namespace zt {

class MemoryStream : public ByteStream {
public:
    // A stream that writes into bytes().
    MemoryStream() = default;
    // A stream that reads the given bytes.
    explicit MemoryStream(std::span<const uint8_t> text) : bytes_(text.begin(), text.end()) {}

    int get() override { return at_ < bytes_.size() ? bytes_[at_++] : -1; }
    std::size_t read(std::span<uint8_t> dest) override {
        const std::size_t take = std::min(dest.size(), bytes_.size() - at_);
        if (take > 0) std::memcpy(dest.data(), bytes_.data() + at_, take);
        at_ += take;
        return take;
    }
    bool put(uint8_t byte) override {
        bytes_.push_back(byte);
        return true;
    }
    bool write(std::span<const uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool read_failed() const override { return false; }
    bool close() override { return true; }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // How many bytes have been read so far.
    std::size_t consumed() const { return at_; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace zt
