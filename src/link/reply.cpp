#include "link/reply.h"

#include <algorithm>
#include <cstring>

#include "link/frame_header.h"

namespace tavcpl {

size_t Reply::dataStart() const {
    frame::Header h = frame::parse(bytes_.data(), size_, 0, false);
    return h.known ? h.dataAt : 4;
}

void Reply::setSize(uint32_t size) {
    size_ = size;
    dataEnd_ = size;
    if (size_ < 2) return;  // a single byte (0x10, 0x80…) carries no LEN
    frame::Header h = frame::parse(bytes_.data(), size_, 0, false);
    if (h.known) dataEnd_ = static_cast<uint32_t>(std::min<size_t>(h.dataEnd, size_));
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

bool Reply::counted(size_t countAt, size_t dataAt, size_t& count, uint8_t bias) const {
    if (!has(countAt) || (*this)[countAt] < bias) return false;
    count = size_t((*this)[countAt]) - bias;
    return has(dataAt, count);
}

}  // namespace tavcpl
