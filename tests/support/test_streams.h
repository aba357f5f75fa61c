// Streams that fail as files on a bad or full disk do, for the decoder and packer tests.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "pc_services/pc.h"
#include "ztpack/memory_stream.h"

namespace zt::test {

// A packed stream whose reads fail after a number of bytes, as a bad sector would.
class FailingReadStream : public ByteStream {
public:
    FailingReadStream(std::vector<uint8_t> bytes, std::size_t good_bytes)
        : bytes_(std::move(bytes)), good_(good_bytes) {}
    int get() override {
        uint8_t byte = 0;
        return read({&byte, 1}) == 1 ? byte : -1;
    }
    std::size_t read(std::span<uint8_t> dest) override {
        std::size_t done = 0;
        while (done < dest.size() && at_ < bytes_.size()) {
            if (at_ == good_) {
                failed_ = true;
                break;
            }
            dest[done++] = bytes_[at_++];
        }
        return done;
    }
    bool put(uint8_t) override { return false; }
    bool write(std::span<const uint8_t>) override { return false; }
    bool read_failed() const override { return failed_; }
    bool close() override { return true; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t good_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// An output stream on a full disk: every write fails, but what was offered is kept.
class FullDiskStream : public MemoryStream {
public:
    bool put(uint8_t byte) override {
        MemoryStream::put(byte);
        return false;
    }
    bool write(std::span<const uint8_t> bytes) override {
        MemoryStream::write(bytes);
        return false;
    }
    bool close() override { return false; }
};

}  // namespace zt::test
