// The check-and-unpack of a status-first reply, shared by every family
// whose replies carry a card or SAM status ahead of their fields:
//
//   ResultCode rc = unpack_status_reply(r, kMinLen, [&](Unpack& u) {
//       const uint16_t st = u.status16(5, Status);   // must have arrived
//       u.byte(7, FileType);                         // each field, where it is
//       u.copy(8, count, Data, capacity);
//       return st == 0x9100;                         // does the status say success?
//   });
//   if (rc != RCPL_Ok) return cmd.finish(rc);
//
// A status that says success promises the fields behind it: one that did
// not arrive makes the reply RCPL_DataWrong. An error status is handed back
// with what the reply carried, and the outputs it does not reach stay as
// they are. Nothing is written unless the call ends with RCPL_Ok: the body
// runs once to judge the reply and once more to write the outputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/reply.h"

namespace tavcpl {

class Unpack {
public:
    Unpack(const Reply& r, bool writing) : r_(r), writing_(writing) {}

    // The status: a reply without it is malformed whatever it says.
    uint8_t status8(size_t at, uint8_t* out) {
        if (!r_.has(at)) statusMissing_ = true;
        return byte(at, out);
    }
    uint16_t status16(size_t at, uint16_t* out) {
        if (!r_.has(at, 2)) statusMissing_ = true;
        return be16(at, out);
    }
    // A field of the reply; 0 when it did not arrive.
    uint8_t byte(size_t at, uint8_t* out) {
        const bool here = present(at, 1);
        if (here && writing_ && out) *out = r_[at];
        return r_[at];
    }
    uint16_t be16(size_t at, uint16_t* out) {
        const bool here = present(at, 2);
        if (here && writing_ && out) *out = r_.be16At(at);
        return r_.be16At(at);
    }
    // count bytes from at, no more than capacity; all of them must have arrived.
    size_t copy(size_t at, size_t count, void* out, size_t capacity) {
        const size_t want = count < capacity ? count : capacity;
        present(at, want);
        return writing_ ? r_.copy(at, want, out, capacity) : 0;
    }
    // count bytes from at must have arrived, for a field read otherwise.
    bool need(size_t at, size_t count) { return present(at, count); }
    // A field the reply cannot give whatever it carries: a success status
    // with it is RCPL_DataWrong.
    void absent() { complete_ = false; }
    // A copy of what arrived, however much the reply announced.
    size_t copy_arrived(size_t at, size_t count, void* out, size_t capacity) {
        return writing_ ? r_.copy(at, count, out, capacity) : 0;
    }

    const Reply& reply() const { return r_; }
    bool writing() const { return writing_; }
    bool statusMissing() const { return statusMissing_; }
    bool complete() const { return complete_; }

private:
    bool present(size_t at, size_t count) {
        const bool here = r_.has(at, count);
        if (!here) complete_ = false;
        return here;
    }

    const Reply& r_;
    bool writing_;
    bool statusMissing_ = false;
    bool complete_ = true;
};

// The link's result, then a LEN of at least minLen, then the body's verdict.
template <class Body>
ResultCode unpack_status_reply(const Reply& r, uint8_t minLen, Body body) {
    if (!r) return r.code();
    if (r.len() < minLen) return RCPL_DataWrong;
    Unpack judge(r, false);
    const bool success = body(judge);
    if (judge.statusMissing() || (success && !judge.complete())) return RCPL_DataWrong;
    Unpack write(r, true);
    body(write);
    return RCPL_Ok;
}

// The commonest body: a status of one byte (or two, high byte first) at
// statusAt, success when it equals done, then the command's fields.
template <class Fields>
ResultCode unpack_status_then(const Reply& r, uint8_t minLen, size_t statusAt, uint8_t* status, uint8_t done,
                              Fields fields) {
    return unpack_status_reply(r, minLen, [&](Unpack& u) {
        const bool success = u.status8(statusAt, status) == done;
        fields(u);
        return success;
    });
}

template <class Fields>
ResultCode unpack_status_then(const Reply& r, uint8_t minLen, size_t statusAt, uint16_t* status, uint16_t done,
                              Fields fields) {
    return unpack_status_reply(r, minLen, [&](Unpack& u) {
        const bool success = u.status16(statusAt, status) == done;
        fields(u);
        return success;
    });
}

}  // namespace tavcpl
