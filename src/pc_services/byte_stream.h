// The byte streams of the PC's files, and the sinks that take bytes one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zt {

enum class StreamMode { read_binary, write_binary };

// A buffered byte stream opened by name ("rb" or "wb").
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Next byte 0..255, or -1 at the end of the data or on a read error.
    virtual int get() = 0;
    // Up to dest.size() bytes; fewer only at the end or on an error.
    virtual std::size_t read(std::span<uint8_t> dest) = 0;
    // The bytes read ahead into the stream's buffer, which the next get() calls give, without
    // a read; empty when there are none (or the stream keeps no buffer of its own).
    virtual std::span<const uint8_t> buffered() { return {}; }
    // Passes over the first count bytes of buffered(), as that many get() calls do.
    virtual void consume_buffered(std::size_t count) { (void)count; }
    // Writes through the buffer; false once a write has failed.
    virtual bool put(uint8_t byte) = 0;
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Whether a read has failed (as opposed to reaching the end).
    virtual bool read_failed() const = 0;
    // Waits until the next read is answered without waiting, or a key is typed: false when
    // the key came first. Only a slow file (a pipe, a device) ever keeps a read waiting.
    virtual bool await_data_or_key() { return true; }
    // Flushes and closes; false when a write or the close failed.
    virtual bool close() = 0;
};

// Where bytes go one at a time, to a receiver that may refuse them (a printer whose user
// gives up).
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Waits until the receiver takes bytes; false when nothing is to be sent.
    virtual bool sink_ready() = 0;
    // Hands over one byte; false when it was not taken and nothing more is to be sent.
    virtual bool sink_put(uint8_t byte) = 0;
    // A key was typed while the sender waited for the bytes it is to send (they come
    // slowly): false when nothing more is to be sent.
    virtual bool sink_key_typed() { return true; }
};

}  // namespace zt
