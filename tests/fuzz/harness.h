// Every export against a coupler whose replies are the fuzzer's bytes.
//
// One input is one call:
//
//   index (2 bytes, low first)   which row of the export table
//   mode (1 byte)                bit 0 plain mode (CRC off), bit 1 RS-485
//                                framing, bit 2 tracing, bit 3 no repeat
//                                request on a timeout, bit 4 pointers may be
//                                null, bits 5-6 the RS-485 address, bit 7
//                                the line mends each reply's LEN and CRC (so
//                                that a mutated reply, a byte longer or
//                                shorter, still reaches the unpacking)
//   argument count (1 byte) K, then K argument bytes, taken in parameter
//                                order (integers low byte first, then the
//                                bytes of each buffer); missing bytes read 0
//   replies, each a header byte and its bytes:
//     0x00-0xFB  that many bytes
//     0xFC       one byte more: that many bytes, then the device vanishes
//     0xFD       the write that asks for this reply fails
//     0xFE       two bytes more: a count up to 65535, low first, then the bytes
//   a count beyond the input's end takes the rest of it
//     0xFF       nothing: the coupler is silent
//
// Each frame the library writes (a command or a repeat request) is answered
// with the next reply; a read past the end of a reply lets the clock run out
// at once, so a timeout costs nothing. Output buffers are allocated at the
// sizes the header documents, on the heap, so an overrun is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

// The argument bytes of one call; zeros once they run out.
class Stream {
public:
    Stream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    void fill(void* out, size_t n);
    template <class T>
    T integer() {
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(byte()) << (8 * i);
        return static_cast<T>(v);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct CallContext {
    Stream& args;
    bool nulls;       // a pointer whose first argument byte is 0 is passed as NULL
    bool rs485;       // RS-485 framing is on
};

struct Row {
    std::string name;
    std::function<void(CallContext&)> call;
};

// The table: one row per export (exports.cpp).
const std::vector<Row>& rows();

// The export names that have no row, from the export definition.
std::vector<std::string> missing_rows();

// Once per process: private settings and a log that goes nowhere, then the
// library's attach.
void init();
// One input; never fails, crashes are the findings.
void run(const uint8_t* data, size_t size);

// The frames the library wrote during the last run(), and the replies it was
// handed, as they went; for building seeds.
struct Transcript {
    std::vector<std::vector<uint8_t>> written;
};
const Transcript& last_transcript();

// Answers each frame through a simulated coupler instead of the input's
// replies (empty: back to the input's replies).
void answer_with(std::function<std::vector<uint8_t>(const std::vector<uint8_t>& frame)> coupler);

}  // namespace fuzz
