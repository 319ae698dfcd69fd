/*
 * Turns a reply's bytes into timed writes, applying the faults to a copy first and then cutting
 * what is left into pieces.
 */
#include <algorithm>

#include "answer.h"

namespace sim {

std::vector<Write> plan(const Bytes& wire, const Delivery& delivery) {
    Bytes out = wire;
    if (delivery.stall_after && *delivery.stall_after < out.size())
        out.resize(*delivery.stall_after);
    if (delivery.unplug_after && *delivery.unplug_after < out.size())
        out.resize(*delivery.unplug_after);
    // Checked against the shortened reply, so an offset that was cut away flips nothing.
    if (delivery.corrupt_at && *delivery.corrupt_at < out.size())
        out[*delivery.corrupt_at] = static_cast<std::uint8_t>(~out[*delivery.corrupt_at]);
    if (delivery.mangle) delivery.mangle(out);

    std::vector<Write> writes;
    std::size_t at = 0;
    Millis wait = delivery.delay;
    for (std::size_t size : delivery.pieces) {
        if (at >= out.size()) break;
        std::size_t n = std::min(size, out.size() - at);
        writes.push_back({wait, Bytes(out.begin() + at, out.begin() + at + n)});
        at += n;
        wait = delivery.piece_gap;
    }
    // Ten bytes with pieces 3 and 4 leave a last write of 3 here.
    if (at < out.size()) writes.push_back({wait, Bytes(out.begin() + at, out.end())});
    // Added even when the reply was shorter than the limit.
    if (delivery.unplug_after) writes.push_back({Millis{0}, {}, true});
    return writes;
}

}  // namespace sim
