#include "link/command.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/session.h"
#include "link/trace.h"
#include "link/transport.h"

namespace tavcpl {

// ------------------------------------------------------------------ Frame

Frame& Frame::operator<<(uint8_t b) {
    if (size_ < payload_.size()) payload_[size_++] = b;
    else overflow_ = true;
    return *this;
}

Frame& Frame::operator<<(be16 x) { return *this << uint8_t(x.v >> 8) << uint8_t(x.v); }
Frame& Frame::operator<<(le16 x) { return *this << uint8_t(x.v) << uint8_t(x.v >> 8); }
Frame& Frame::operator<<(be24 x) { return *this << uint8_t(x.v >> 16) << uint8_t(x.v >> 8) << uint8_t(x.v); }
Frame& Frame::operator<<(le24 x) { return *this << uint8_t(x.v) << uint8_t(x.v >> 8) << uint8_t(x.v >> 16); }
Frame& Frame::operator<<(be32 x) { return *this << uint8_t(x.v >> 24) << be24(x.v); }
Frame& Frame::operator<<(le32 x) { return *this << le24(x.v) << uint8_t(x.v >> 24); }

Frame& Frame::operator<<(bytes b) {
    if (b.n == 0) return *this;
    if (!b.p || b.n > payload_.size() - size_) {
        overflow_ = true;
        return *this;
    }
    std::memcpy(payload_.data() + size_, b.p, b.n);
    size_ += b.n;
    return *this;
}

// ------------------------------------------------------------------ Reply

size_t Reply::dataEnd() const {
    if (size_ < 2) return size_;  // a single byte (0x10, 0x80…) carries no LEN
    size_t end;
    if (bytes_[0] == 0x41) {
        end = 3 + (bytes_[1] | size_t(bytes_[2]) << 8);
    } else if (bytes_[1] == 0xFF) {
        end = 2 + 256 + size_t(bytes_[2]);
    } else {
        end = 2 + size_t(bytes_[1]);
    }
    return std::min<size_t>(end, size_);
}

bool Reply::has(size_t offset, size_t count) const {
    size_t end = dataEnd();
    return offset <= end && count <= end - offset;
}

size_t Reply::copy(size_t offset, size_t count, void* out, size_t capacity) const {
    size_t end = dataEnd();
    if (!out || offset >= end) return 0;
    size_t n = std::min({count, end - offset, capacity});
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
}

// ---------------------------------------------------------------- Command

Command::Command(const char* fmt, ...) {
    if (!trace::on()) return;
    va_list args;
    va_start(args, fmt);
    trace::vformat(fmt, args);
    va_end(args);
}

Command::Command(Secret, const char* fmt, ...) : secret_(true) {
    trace::set_secret(true);
    if (!trace::on()) return;
    va_list args;
    va_start(args, fmt);
    trace::vformat(fmt, args);
    va_end(args);
}

Command::~Command() {
    if (secret_) trace::set_secret(false);
}

bool Command::isOpen() const { return session().open != 0; }
bool Command::tracing() const { return trace::on(); }

void Command::trace(const char* fmt, ...) {
    if (!trace::on()) return;
    va_list args;
    va_start(args, fmt);
    trace::vformat(fmt, args);
    va_end(args);
}

void Command::purge() { link::purge(); }

Reply Command::exchange(const Frame& f, int32_t timeout) {
    if (f.overflowed()) return Reply(RCPL_Fail);
    link::purge();
    bool built = f.isLong() ? build_long(f.cls(), f.cmd(), f.payload(), f.size())
                            : build_short(f.cls(), f.cmd(), f.payload(), f.size());
    if (!built) return Reply(RCPL_Fail);
    Reply r;
    CommandFrame& frame = command_frame();
    if (timeout < 0) timeout = session().commandTimeout;
    r.setCode(CPL_SendReceive(timeout, frame.bytes, frame.length, r.buffer(), r.sizePtr()));
    if (!r) *r.sizePtr() = 0;
    return r;
}

ResultCode Command::finish(ResultCode code) { return trace::log(code); }

}  // namespace tavcpl
