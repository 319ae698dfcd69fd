// What the ticket commands share: their class, the frame room left for the
// caller's bytes, and the shapes of the coupler's answers.
//
//   S  01 LEN 06 cmd status                     LEN >= 3
//   D  01 LEN 06 cmd xx status data…            data = LEN - 4 bytes
//   L  01 LEN 06 cmd xx status nb serials…      serials = LEN - 5 bytes
//   K  01 LEN 06 cmd n status data…             data = n - 1 bytes
//
// The ticket's status byte is the ticket's verdict, handed to the caller as
// it is: any status with an answer of the right shape is RCPL_Ok. What a
// shape promises (its status, the bytes its counts announce) must have
// arrived, or the answer is RCPL_DataWrong and no output is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/command.h"
#include "link/frame.h"
#include "link/reply.h"
#include "link/trace.h"
#include "link/unpack.h"

namespace tavcpl::tickets {

constexpr uint8_t kClassTickets = 0x06;  // memory tickets and SRx tickets

// Whether a payload of `fixed` bytes and n bytes of caller data still fits
// a frame whose LEN is one byte (0xFF would announce a long frame).
inline bool fits(size_t fixed, size_t n) { return n <= kShortPayloadMax - fixed; }

// A byte of a caller's buffer for a trace line, which must not fail on a null one.
inline uint8_t byte_or_zero(const uint8_t* p, size_t i) { return p ? p[i] : 0; }

// The dump of a caller's bytes, when tracing and when there are any to read.
inline std::string dump_if(const Command& cmd, const uint8_t* p, size_t n) {
    return cmd.tracing() && p ? trace::hex(p, n) : std::string();
}

// Shape D: [4] unread, the status at [5], LEN - 4 bytes of data from [6]
// into room for `capacity`. Returns the number of data bytes delivered.
inline ResultCode unpack_data(const Reply& r, uint8_t minLen, uint8_t* status, uint8_t* data, size_t capacity,
                              size_t& delivered) {
    delivered = 0;
    return unpack_status_reply(r, minLen, [&](Unpack& u) {
        u.status8(5, status);
        const size_t n = r.len() - 4u;
        const size_t got = u.copy(6, n, data, capacity);
        if (u.writing()) delivered = got;
        return true;
    });
}

// Shape S: the status alone, at [4].
inline ResultCode unpack_status(const Reply& r, uint8_t* status) {
    return unpack_status_reply(r, 3, [&](Unpack& u) {
        u.status8(4, status);
        return true;
    });
}

}  // namespace tavcpl::tickets
