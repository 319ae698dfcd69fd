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
//   link (1 byte)                bits 0-2 the transport: 1 FTDI, 2 parallel
//                                port, 3 stub library, 4 PC/SC reader of the
//                                coupler's driver, 5 CCID PC/SC reader, any
//                                other a serial line; bit 3 every reply is
//                                garbage (its CRC broken by the line)
//   argument count (1 byte) K, then K argument bytes, taken in parameter
//                                order (then the bytes of each buffer);
//                                missing bytes read 0. An integer of one byte
//                                is one byte; a wider one is one byte below
//                                0xF0 (the small values counts, lengths,
//                                numbers and indexes take), or 0xF0 and then
//                                its bytes, low first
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
// at once, so a timeout costs nothing. The calls that read what the coupler
// sends on its own (a card's report, a raw read) find the first reply on the
// line before they write anything. Output buffers are allocated at the sizes
// the header documents, on the heap, so an overrun is caught; a returned
// length must fit its buffer and what arrived, and a call whose every reply
// was garbage must not succeed.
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
    // Every bit of T from the bytes, low first.
    template <class T>
    T integer() {
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(byte()) << (8 * i);
        return static_cast<T>(v);
    }
    // An argument: small most of the time (see above).
    template <class T>
    T argument() {
        if constexpr (sizeof(T) == 1) {
            return static_cast<T>(byte());
        } else {
            const uint8_t b = byte();
            if (b < kWide) return static_cast<T>(b);
            return integer<T>();
        }
    }
    static constexpr uint8_t kWide = 0xF0;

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

// What a call returned: its result, or kNoResult for a row that returns none.
constexpr int64_t kNoResult = -1;

struct Row {
    std::string name;
    std::function<int64_t(CallContext&)> call;
    // It reads what the coupler sends unasked before it writes anything.
    bool readsUnasked = false;
    // It may succeed on a reply whatever its CRC (a raw read, a call that
    // takes any reply or none).
    bool takesGarbage = false;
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
    int64_t result = kNoResult;
    size_t outputBytes = 0;  // bytes of the output buffers the call changed
};
void note_written(size_t bytes);

// Bytes of replies handed to the library during the current run (no bound
// on a link that frames the answers itself).
size_t arrived();
// A finding the sanitizers cannot see: the message, then abort().
[[noreturn]] void finding(const std::string& row, const std::string& what);
const Transcript& last_transcript();

// Answers each frame through a simulated coupler instead of the input's
// replies (empty: back to the input's replies).
void answer_with(std::function<std::vector<uint8_t>(const std::vector<uint8_t>& frame)> coupler);

}  // namespace fuzz
