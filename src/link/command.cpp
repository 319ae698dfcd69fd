#include "link/command.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/session.h"
#include "link/trace.h"
#include "link/exchange.h"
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

// ---------------------------------------------------------------- Command

Command::Command(const char* fmt, ...) {
    if (!trace::on()) return;
    va_list args;
    va_start(args, fmt);
    text_ = trace::vformat(fmt, args);
    va_end(args);
}

Command::Command(Secret, const char* fmt, ...) : secret_(true) {
    if (!trace::on()) return;
    va_list args;
    va_start(args, fmt);
    text_ = trace::vformat(fmt, args);
    va_end(args);
}

bool Command::isOpen() const { return session().open; }
bool Command::tracing() const { return !untraced_ && trace::on(); }

void Command::trace(const char* fmt, ...) {
    if (!tracing()) return;
    va_list args;
    va_start(args, fmt);
    text_ = trace::vformat(fmt, args);
    va_end(args);
}

void Command::purge() { link::purge(); }

Reply Command::exchange(const Frame& f, int32_t timeout) {
    if (f.overflowed()) return Reply(RCPL_Fail);
    link::purge();
    WireFrame wire = f.isLong() ? build_long(f.cls(), f.cmd(), f.payload(), f.size())
                                : build_short(f.cls(), f.cmd(), f.payload(), f.size());
    if (!wire.built) return Reply(RCPL_Fail);
    if (timeout < 0) timeout = session().commandTimeout;
    Reply r = link::exchange(wire.bytes.data(), wire.length, timeout, secret_);
    // A lone byte (0x10 after a restart) is no answer to a command: it
    // carries none of the fields a command reads, nor the echo that ties it
    // to the frame sent. The calls that wait for single bytes read them
    // themselves.
    if (r && r.isSingleByte()) return Reply(RCPL_DataWrong);
    return r;
}

ResultCode Command::finish(ResultCode code) {
    if (untraced_) return code;
    return trace::log_text(text_, code);
}

void Command::note(ResultCode code) { (void)finish(code); }

}  // namespace tavcpl
