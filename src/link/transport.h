// The links a coupler is reached by, each behind the same operations. One
// source per link family implements them; the session points at the one that
// is open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavcpl.h"

namespace tavcpl {

struct Transport {
    LinkKind kind;
    // Opens the link named; sets the session's link handle on success.
    bool (*open)(const char* name);
    void (*close)();
    // Byte-stream links: raw write (true when every byte went out) and the
    // byte read the frame read is built on (count read, 0 when nothing came,
    // or a platform::kRead… value).
    bool (*write)(const uint8_t* data, size_t count);
    int (*read)(uint8_t* buffer, size_t count, uint32_t wait_ms);
    void (*purge)();
};

extern const Transport kSerialTransport;
extern const Transport kFtdiTransport;
extern const Transport kStubTransport;

namespace link {

// The operations of the open link; each does nothing (and reports 0 or
// false) when no link is open.
bool write(const uint8_t* data, size_t count);
int read(uint8_t* buffer, size_t count, uint32_t wait_ms);
void purge();
void close();

// Chooses the link from the port name and opens it (the stub library first).
bool open(const char* portName);

}  // namespace link
}  // namespace tavcpl
