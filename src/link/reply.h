// A reply as the exchange engine handed it over. Every access goes through
// it: a field outside the bytes received reads as 0, and a copy never runs
// past the reply's data or the caller's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/frame.h"
#include "tavcpl.h"

namespace tavcpl {

struct CouplerSession;

class Reply {
public:
    Reply() { bytes_.fill(0); }
    explicit Reply(ResultCode code) : Reply() { code_ = code; }

    explicit operator bool() const { return code_ == RCPL_Ok; }
    ResultCode code() const { return code_; }

    // Every byte received, trailer included.
    uint32_t size() const { return size_; }
    const uint8_t* raw() const { return bytes_.data(); }
    // A one-byte reply (0x10 after a restart, 0x04 for the asynchronous
    // hunt): it carries no LEN, no echo and no field.
    bool isSingleByte() const { return size_ == 1; }
    // A short reply's LEN byte (0 when it did not arrive).
    uint8_t len() const { return (*this)[1]; }
    // Where the data begins: 4, or 5 in the two long forms.
    size_t dataStart() const { return header_.known ? header_.dataAt : 4; }
    // Bytes up to the end of the data (trailer excluded, bounded by what arrived).
    size_t dataEnd() const { return dataEnd_; }
    // offset .. offset+count-1 lie inside the data received.
    bool has(size_t offset, size_t count = 1) const;
    // A byte of the reply; 0 outside the bytes received.
    uint8_t operator[](size_t offset) const { return offset < dataEnd() ? bytes_[offset] : 0; }
    uint16_t be16At(size_t offset) const { return static_cast<uint16_t>((*this)[offset] << 8 | (*this)[offset + 1]); }
    uint16_t le16At(size_t offset) const { return static_cast<uint16_t>((*this)[offset + 1] << 8 | (*this)[offset]); }
    // Copies count bytes from offset, no more than the data holds and no more
    // than capacity. Returns the number copied.
    size_t copy(size_t offset, size_t count, void* out, size_t capacity) const;
    // The status, length, data shape: a count byte at countAt announcing that
    // many bytes from dataAt, less a bias the command's count carries. False
    // unless the count arrived, is not below the bias, and every byte it
    // announces arrived too.
    bool counted(size_t countAt, size_t dataAt, size_t& count, uint8_t bias = 0) const;

private:
    // the exchanges of a built frame (exchange.h), its only writers
    friend Reply exchange(CouplerSession&, const WireFrame&, int32_t, bool, bool);
    friend Reply exchange_as_delivered(CouplerSession&, const WireFrame&, int32_t);

    // Takes the bytes received with their header, placed once by the frame
    // read, and from it where their data ends: every field access checks
    // against it.
    void set(const uint8_t* data, uint32_t size, const frame::Header& header);
    std::array<uint8_t, kFrameSize> bytes_;
    uint32_t size_ = 0;
    uint32_t dataEnd_ = 0;
    frame::Header header_;
    ResultCode code_ = RCPL_Fail;
};

}  // namespace tavcpl
