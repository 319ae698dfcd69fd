/*
 * Builds byte strings for the tests, both replies for a scripted coupler and results to compare
 * with.
 */
#include "fixtures.h"

Bytes reply_frame(uint8_t cls, uint8_t cmd, const Bytes& data, const Bytes& extra) {
    // LEN counts class, command and data, without the closing 00 and CRC: 14 bytes give 0x10.
    Bytes f{0x01, static_cast<uint8_t>(2 + data.size()), cls, cmd};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0x00);
    uint16_t crc = sim::crc16(f);
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes counting(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}
