#include "reply.h"

#include "crc.h"
#include "protocol.h"

namespace sim {
namespace {

constexpr std::size_t kShortMax = 0xFE - 2;          // LEN 0xFF is the escape
constexpr std::size_t kExtendedMin = 256 - 3;        // E counts itself, class and command
constexpr std::size_t kExtendedMax = 256 + 255 - 3;

ReplyForm choose(ReplyForm form, std::size_t n, const LineMode& mode) {
    bool rs485 = mode.crc && mode.address;
    if (form == ReplyForm::Extended && (n < kExtendedMin || n > kExtendedMax))
        form = ReplyForm::Auto;
    if (form != ReplyForm::Auto) return form;
    if (n <= kShortMax) return ReplyForm::Short;
    // The host refuses the 0x41 start byte on a bus, so prefer the LEN 0xFF form there.
    if (rs485 && n <= kExtendedMax) return ReplyForm::Extended;
    return ReplyForm::Long;
}

void push_le16(Bytes& f, std::size_t v) {
    f.push_back(static_cast<std::uint8_t>(v & 0xFF));
    f.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void push_crc(Bytes& f) {
    f.push_back(wire::kTrailer);
    push_le16(f, crc16(f));
}

}  // namespace

Bytes reply_frame(std::uint8_t cls, std::uint8_t cmd, std::span<const std::uint8_t> data,
                  ReplyForm form, const LineMode& mode) {
    Bytes f;
    if (mode.crc && mode.address) f.push_back(*mode.address);
    bool trailer = mode.crc;
    switch (choose(form, data.size(), mode)) {
    case ReplyForm::Auto:
    case ReplyForm::Short:
        f.push_back(wire::kReplyStart);
        f.push_back(static_cast<std::uint8_t>(2 + data.size()));
        break;
    case ReplyForm::Extended:
        f.push_back(wire::kReplyStart);
        f.push_back(wire::kLenExtended);
        f.push_back(static_cast<std::uint8_t>(data.size() + 3 - 256));
        break;
    case ReplyForm::Long:
        f.push_back(wire::kReplyStartLong);
        push_le16(f, 2 + data.size());
        trailer = true;  // a long reply is counted with its trailer, whatever the mode
        break;
    }
    f.push_back(cls);
    f.push_back(cmd);
    f.insert(f.end(), data.begin(), data.end());
    if (trailer) push_crc(f);
    return f;
}

Bytes status_reply(std::uint8_t status, const LineMode& mode) {
    Bytes f;
    if (mode.crc && mode.address) f.push_back(*mode.address);
    f.push_back(status);
    return f;
}

}  // namespace sim
