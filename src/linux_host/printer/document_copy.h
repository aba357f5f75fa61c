// The bytes of the document being printed, kept in an unnamed temporary file, so that a job
// that breaks off can be sent again whole as a new one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace zt {

class DocumentCopy {
public:
    DocumentCopy() = default;
    ~DocumentCopy();
    DocumentCopy(const DocumentCopy&) = delete;
    DocumentCopy& operator=(const DocumentCopy&) = delete;

    // Adds bytes at the end; a failure is kept, and the copy is no longer whole.
    void append(std::string_view bytes);
    // Gives the bytes to send in order, piece by piece; false as soon as send does, or when
    // the copy cannot be read back.
    bool replay(const std::function<bool(std::string_view)>& send);
    bool empty() const { return size_ == 0 && failure_.empty(); }
    // Why the copy is not whole; empty while it is.
    const std::string& failure() const { return failure_; }
    // Forgets the bytes, for the next document.
    void clear();

private:
    void fail(const char* what);

    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    std::string failure_;
};

}  // namespace zt
