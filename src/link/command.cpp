#include "link/command.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/exchange.h"
#include "link/session.h"
#include "link/trace.h"

namespace tavcpl {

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

Command::Command(CouplerSession& s, const char* fmt, ...) : lock_(s) {
    if (!trace::on()) return;
    va_list args;
    va_start(args, fmt);
    text_ = trace::vformat(fmt, args);
    va_end(args);
}

bool Command::tracing() const { return !untraced_ && trace::on(); }

void Command::trace(const char* fmt, ...) {
    if (!tracing()) return;
    va_list args;
    va_start(args, fmt);
    text_ = trace::vformat(fmt, args);
    va_end(args);
}

void Command::purge() {
    link::purge(coupler().link);
    purged_ = true;
}

Reply Command::exchange(const Frame& f, int32_t timeout) { return send(f, timeout, true); }

Reply Command::exchange_unrepeated(const Frame& f, int32_t timeout) { return send(f, timeout, false); }

Reply Command::send(const Frame& f, int32_t timeout, bool mayRepeat) {
    if (f.overflowed()) return Reply(RCPL_Fail);
    CouplerSession& s = coupler();
    if (!purged_) link::purge(s.link);
    purged_ = false;
    const WireFrame wire = build(s.form(), f);
    if (!wire.built) return Reply(RCPL_Fail);
    if (timeout < 0) timeout = s.commandTimeout;
    Reply r = tavcpl::exchange(s, wire, timeout, secret_, mayRepeat);
    // A lone byte (0x10 after a restart) is no answer to a command: it
    // carries none of the fields a command reads, nor the echo that ties it
    // to the frame sent. The calls that wait for single bytes read them
    // themselves.
    if (r && r.isSingleByte()) return Reply(RCPL_DataWrong);
    return r;
}

Reply Command::exchange(const WireFrame& f, int32_t timeout) {
    purged_ = false;
    return tavcpl::exchange(coupler(), f, timeout, secret_, true);
}

ResultCode Command::finish(ResultCode code) {
    if (untraced_) return code;
    return trace::log_text(coupler().log, text_, code);
}

void Command::note(ResultCode code) { (void)finish(code); }

}  // namespace tavcpl
