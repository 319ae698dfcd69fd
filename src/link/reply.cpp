/*
 * Stores a received frame and the end of its data, the limit that the range check, the copy and
 * the counted field all measure against.
 */
#include "link/reply.h"

#include <algorithm>
#include <cstring>


namespace tavcpl {

void Reply::set(const uint8_t* data, uint32_t size, const frame::Header& header) {
    size = std::min<uint32_t>(size, kFrameSize);
    if (size && data != bytes_.data()) std::memcpy(bytes_.data(), data, size);
    size_ = size;
    dataEnd_ = size;
    header_ = frame::Header{};
    if (size_ < 2) return;  // a single byte (0x10, 0x80…) carries no LEN
    header_ = header;
    // The header may place the end beyond the bytes that arrived, so the smaller wins.
    if (header_.known) dataEnd_ = static_cast<uint32_t>(std::min<size_t>(header_.dataEnd, size_));
}

bool Reply::has(size_t offset, size_t count) const {
    size_t end = dataEnd();
    // Subtracting cannot wrap here, whereas offset + count could.
    return offset <= end && count <= end - offset;
}

size_t Reply::copy(size_t offset, size_t count, void* out, size_t capacity) const {
    size_t end = dataEnd();
    if (!out || offset >= end) return 0;
    size_t n = std::min({count, end - offset, capacity});
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
}

bool Reply::counted(size_t countAt, size_t dataAt, size_t& count, uint8_t bias) const {
    if (!has(countAt) || (*this)[countAt] < bias) return false;
    // A count byte of 5 with bias 2 gives 3; count stays written even when the result is false.
    count = size_t((*this)[countAt]) - bias;
    return has(dataAt, count);
}

}  // namespace tavcpl
