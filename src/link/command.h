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
// A Command takes the session lock for the length of the call and owns the
// call's trace text and secret flag, so a nested export has its own. Every
// reply access goes through Reply (reply.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <string>

#include "link/frame.h"
#include "link/reply.h"
#include "link/session.h"
#include "tavcpl.h"

namespace tavcpl {

// Multi-byte payload fields, named by their byte order on the wire.
struct be16 { uint32_t v; explicit be16(uint32_t x) : v(x) {} };
struct le16 { uint32_t v; explicit le16(uint32_t x) : v(x) {} };
struct be24 { uint32_t v; explicit be24(uint32_t x) : v(x) {} };
struct le24 { uint32_t v; explicit le24(uint32_t x) : v(x) {} };
struct be32 { uint32_t v; explicit be32(uint32_t x) : v(x) {} };
struct le32 { uint32_t v; explicit le32(uint32_t x) : v(x) {} };
struct bytes {
    const uint8_t* p;
    size_t n;
    bytes(const void* data, size_t count) : p(static_cast<const uint8_t*>(data)), n(count) {}
};

// Class, command and payload of one command, before framing.
class Frame {
public:
    Frame(uint8_t cls, uint8_t cmd) : cls_(cls), cmd_(cmd) {}

    Frame& operator<<(uint8_t b);
    Frame& operator<<(be16 x);
    Frame& operator<<(le16 x);
    Frame& operator<<(be24 x);
    Frame& operator<<(le24 x);
    Frame& operator<<(be32 x);
    Frame& operator<<(le32 x);
    Frame& operator<<(bytes b);

    // The long (0xC0) form, for payloads that a one-byte LEN cannot count.
    Frame& longForm() { long_ = true; return *this; }

    uint8_t cls() const { return cls_; }
    uint8_t cmd() const { return cmd_; }
    const uint8_t* payload() const { return payload_.data(); }
    size_t size() const { return size_; }
    bool isLong() const { return long_; }
    // More bytes were added than any frame can carry.
    bool overflowed() const { return overflow_; }

private:
    uint8_t cls_, cmd_;
    std::array<uint8_t, kFrameSize> payload_{};
    size_t size_ = 0;
    bool long_ = false;
    bool overflow_ = false;
};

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
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool isOpen() const;
    bool tracing() const;
    // The result line; replaces the call line. Nothing when not tracing.
    void trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    const std::string& text() const { return text_; }
    // Drops what is queued on the link, for commands whose argument checks
    // come after the purge.
    void purge();
    // Purges the link, frames f in the session's CRC mode and exchanges it
    // (timeout < 0: the command timeout).
    [[nodiscard]] Reply exchange(const Frame& f, int32_t timeout = -1);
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
};

}  // namespace tavcpl
