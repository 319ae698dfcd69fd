// The skeleton every exported command follows, written once:
//
//   Command cmd{"CPL_AntennaOFF(%d)", mode};          // call line, when tracing
//   if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
//   Frame f{0x01, 0x0E};
//   f << mode;                                        // payload in wire order
//   Reply r = cmd.exchange(f);                        // purge, build, send, receive
//   if (!r) return cmd.finish(r.code());
//   if (!r.has(4)) return cmd.finish(RCPL_DataWrong);  // fields inside what arrived
//   return cmd.finish(RCPL_Ok);                        // log writer
//
// A Command takes the coupler's lock for the length of the call and owns the
// call's trace text and secret flag, so a nested export has its own. It hands
// the call its coupler's session (coupler()); every reply access goes
// through Reply (reply.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/frame.h"
#include "link/reply.h"
#include "link/session.h"
#include "tavcpl.h"

namespace tavcpl {

// Marks a command whose payload carries a PIN, password or key: its exchange
// line shows the payload and reply data as asterisks, and the CRCs too.
struct Secret {};

// Marks a command that writes no trace at all: it formats no text and never
// passes the log writer.
struct Untraced {};

class Command {
public:
    explicit Command(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    explicit Command(Untraced) : untraced_(true) {}
    Command(Secret, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // A command an export runs on its way, on the coupler it works on.
    Command(CouplerSession& s, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // The session of the coupler the call is for.
    CouplerSession& coupler() const { return lock_.coupler(); }
    bool isOpen() const { return coupler().open; }
    bool tracing() const;
    // The result line; replaces the call line. Nothing when not tracing.
    void trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    const std::string& text() const { return text_; }
    // Marks the call secret once its arguments show it carries a secret (a
    // sector trailer's keys, a password page, a PIN APDU): its exchange line
    // masks payload and reply data as a Secret command's does.
    void conceal(bool secret) { secret_ = secret_ || secret; }
    bool concealed() const { return secret_; }
    // Drops what is queued on the link, for commands whose argument checks
    // come after the purge; their exchange does not purge again.
    void purge();
    // Purges the link (unless the command just did), frames f in the
    // session's CRC mode and exchanges it (timeout < 0: the command timeout).
    [[nodiscard]] Reply exchange(const Frame& f, int32_t timeout = -1);
    // The same for a command whose answer may come long after the wait (the
    // start of a search): a missing answer is not asked for again.
    [[nodiscard]] Reply exchange_unrepeated(const Frame& f, int32_t timeout);
    // A frame built whole (a reset or download frame), exchanged as it is:
    // no purge, and a lone byte comes back as the reply.
    [[nodiscard]] Reply exchange(const WireFrame& f, int32_t timeout);
    // Passes the result through the log writer and returns it.
    [[nodiscard]] ResultCode finish(ResultCode code);
    // Writes the line with a result and carries on (the call's own result
    // comes later).
    void note(ResultCode code);

private:
    SessionLock lock_;      // first: everything below runs under it
    std::string text_;
    bool secret_ = false;
    bool untraced_ = false;
    bool purged_ = false;   // nothing has been sent since the last purge

    Reply send(const Frame& f, int32_t timeout, bool mayRepeat);
};

}  // namespace tavcpl
