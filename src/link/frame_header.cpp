/*
 * Turns the first two or three bytes after any bus address into field offsets and a total length,
 * reading nothing beyond them.
 */
#include "link/frame_header.h"

namespace tavcpl::frame {

Header parse(const uint8_t* f, size_t n, size_t a, bool crc) {
    Header h;
    if (!f || n < a + 2) return h;
    const uint8_t start = f[a];
    const size_t trailer = crc ? kTrailerSize : 0;
    // Tested before LEN, since a 16-bit count may itself have 0xFF as its low byte.
    if (start & kCountedStartBit) {
        if (n < a + 3) return h;
        const size_t count = f[a + 1] | size_t(f[a + 2]) << 8;
        h.isLong = true;
        h.classAt = a + 3;
        h.dataEnd = h.classAt + count;
        // the long reply carries its trailer in either mode
        h.frameLength = h.dataEnd + (start == kLongReplyStart ? kTrailerSize : trailer);
    } else if (f[a + 1] == kLenExtended) {
        if (n < a + 3) return h;
        h.isLong = true;
        h.classAt = a + 3;
        // E counts itself, so the sum starts at E, not at the class: with no address, E = 4 gives
        // dataEnd 262, and 265 bytes with the trailer.
        h.dataEnd = a + 2 + 256 + f[a + 2];
        h.frameLength = h.dataEnd + trailer;
    } else {
        h.classAt = a + 2;
        h.dataEnd = h.classAt + f[a + 1];
        h.frameLength = h.dataEnd + trailer;
    }
    // Known means placed, not received: frameLength may exceed n, and a LEN below 2 leaves dataAt
    // past dataEnd.
    h.known = true;
    h.commandAt = h.classAt + 1;
    h.dataAt = h.classAt + 2;
    return h;
}

}  // namespace tavcpl::frame
