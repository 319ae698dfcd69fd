// The synchronous card hunts, card end and antenna off. A hunt sends one
// search command and waits for the answer naming the card found (its type
// byte, COM) and carrying the card's answer bytes, called its ATR.
#include <algorithm>
#include <cstring>

#include "cards/generic/generic.h"
#include "link/command.h"
#include "link/session.h"
#include "link/trace.h"

using namespace tavcpl;
using namespace tavcpl::generic;

namespace {

// Each setting of the five-setting hunt is sent bounded to a nibble; the
// ten-setting hunt packs two bits for most (one for MONO).
constexpr uint8_t kSettingMax = 15;
constexpr uint8_t kExtSettingMax = 3;
constexpr uint8_t kMonoMax = 1;

// The payload byte that tells the coupler how it is reached.
constexpr uint8_t kLinkDirect = 0x01;
constexpr uint8_t kLinkBus = 0x02;

// Search answer.
constexpr uint8_t kAnswerLenMin = 4;
constexpr size_t kOffCom = 5;
constexpr size_t kOffFieldLength = 6;
constexpr size_t kOffField = 7;
constexpr uint8_t kComNoCard = CPL_COM_NO_CARD;
// A card of type 0x03 reports six bytes (identifier and protocol bytes)
// before its ATR proper.
constexpr uint8_t kComPrefixed = 0x03;
constexpr size_t kPrefixSize = 6;
// Types whose whole field CPL_SearchCard delivers.
constexpr uint8_t kComPlainFirst = 0x04;
constexpr uint8_t kComPlainLast = 0x07;

constexpr size_t kAtrCapacity = 255;
constexpr size_t kAtrCleared = 4;  // bytes of the ATR output zeroed by every good answer

constexpr int32_t kCardEndTimeout = 500;
constexpr int32_t kAntennaOffTimeout = 500;

uint8_t link_byte(const CouplerSession& s) { return s.rs485Mode == 1 ? kLinkBus : kLinkDirect; }

bool answer_ok(const Reply& r) { return r.len() >= kAnswerLenMin && r.has(kOffCom); }

// Where the ATR of an answer of type com lies. False when the field is
// shorter than its prefix or longer than what arrived.
struct Span {
    size_t offset = 0;
    size_t count = 0;
};
bool atr_span(const Reply& r, uint8_t com, Span& out) {
    if (!r.has(kOffFieldLength)) return false;
    const size_t field = r[kOffFieldLength];
    if (com == kComPrefixed) {
        if (field < kPrefixSize) return false;
        out = {kOffField + kPrefixSize, field - kPrefixSize};
    } else {
        out = {kOffField, field};
    }
    return r.has(out.offset, out.count);
}

// Card end and antenna off: one fixed byte, and only the exchange's own
// result counts; what the coupler answers is not looked at.
ResultCode one_byte_order(const char* name, uint8_t command, uint8_t payload, int32_t timeout) {
    Command cmd{"%s", name};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    Frame f{kClassGeneric, command};
    f << payload;
    return cmd.finish(cmd.exchange(f, timeout).code());
}

}  // namespace

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SearchCard(SearchRecord search, uint8_t forget, uint8_t timeout,
                                                        uint8_t* com, uint32_t* atrLength, uint8_t* atr) {
    const uint8_t cont = std::min(search.CONT, kSettingMax);
    const uint8_t isoB = std::min(search.ISOB, kSettingMax);
    const uint8_t isoA = std::min(search.ISOA, kSettingMax);
    const uint8_t tick = std::min(search.TICK, kSettingMax);
    const uint8_t inno = std::min(search.INNO, kSettingMax);
    Command cmd{"CPL_SearchCard(CONT:%02X-ISOB:%02X-ISOA:%02X-TICK:%02X-INNO:%02X, %02X, %02X)", cont, isoB, isoA,
                tick, inno, forget, timeout};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!com || !atrLength || !atr) return cmd.finish(RCPL_Fail);

    Frame f{kClassGeneric, kCmdSearch};
    // ISOA goes as the whole byte, where the ten-setting layout has MIFARE
    // low and ISOA high: couplers read it that way.
    f << uint8_t{0x00} << cont << isoB << isoA << uint8_t(tick << 4 | inno) << link_byte(cmd.coupler()) << forget << timeout;
    Reply r = cmd.exchange(f, cmd.coupler().searchTimeout);
    if (!r) return cmd.finish(r.code());
    if (!answer_ok(r)) return cmd.finish(RCPL_DataWrong);

    const uint8_t type = r[kOffCom];
    const bool delivers = type == kComPrefixed || (type >= kComPlainFirst && type <= kComPlainLast);
    Span span;
    if (delivers && !atr_span(r, type, span)) return cmd.finish(RCPL_DataWrong);

    std::memset(atr, 0, kAtrCleared);
    *com = type;
    if (type == kComNoCard) {
        *atrLength = 0;
    } else if (delivers) {
        *atrLength = static_cast<uint32_t>(r.copy(span.offset, span.count, atr, kAtrCapacity));
    } else {
        // the type is the coupler's news alone: the caller's length stays
        return cmd.finish(RCPL_Ok);
    }
    if (cmd.tracing())
        cmd.trace("CPL_SearchCardCONT:%02X-ISOB:%02X-ISOA:%02X-TICK:%02X-INNO:%02X, %d, %02X, %d, %s)", cont, isoB,
                  isoA, tick, inno, forget, timeout, static_cast<int>(*atrLength),
                  trace::hex(atr, *atrLength).c_str());
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SearchCardExt(const SearchExtRecord* search, uint32_t mask,
                                                           uint8_t forget, uint8_t timeout, uint8_t* com,
                                                           uint32_t* atrLength, uint8_t* atr) {
    // the call line shows the record as the caller stored it
    SearchExtRecord s{};
    if (search) s = *search;
    Command cmd{"CPL_SearchCardExt(MASK:%04X-SRX:%02X-CONT:%02X-MV5k:%02X-MV4k:%02X-ISOB:%02X-ISOA:%02X-MIFARE:%02X-"
                "TICK:%02X-INNO:%02X-MONO:%02X-Forget:%02X-Timeout:%02X)",
                mask, s.SRX, s.CONT, s.MV5k, s.MV4k, s.ISOB, s.ISOA, s.MIFARE, s.TICK, s.INNO, s.MONO, forget,
                timeout};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!search || !com || !atrLength || !atr) return cmd.finish(RCPL_Fail);

    auto take = [mask](uint32_t bit, uint8_t value, uint8_t max) {
        return (mask & bit) ? std::min(value, max) : uint8_t{0};
    };
    const uint8_t cont = take(SEARCH_MASK_CONT, s.CONT, kExtSettingMax);
    const uint8_t isoB = take(SEARCH_MASK_ISOB, s.ISOB, kExtSettingMax);
    const uint8_t isoA = take(SEARCH_MASK_ISOA, s.ISOA, kExtSettingMax);
    const uint8_t tick = take(SEARCH_MASK_TICK, s.TICK, kExtSettingMax);
    const uint8_t inno = take(SEARCH_MASK_INNO, s.INNO, kExtSettingMax);
    const uint8_t mifare = take(SEARCH_MASK_MIFARE, s.MIFARE, kExtSettingMax);
    const uint8_t mv4k = take(SEARCH_MASK_MV4K, s.MV4k, kExtSettingMax);
    const uint8_t mv5k = take(SEARCH_MASK_MV5K, s.MV5k, kExtSettingMax);
    const uint8_t mono = take(SEARCH_MASK_MONO, s.MONO, kMonoMax);
    const uint8_t srx = take(SEARCH_MASK_SRX, s.SRX, kExtSettingMax);

    Frame f{kClassGeneric, kCmdSearch};
    f << uint8_t(mono << 6) << uint8_t(srx << 4 | cont) << uint8_t(mv5k << 6 | mv4k << 4 | isoB)
      << uint8_t(isoA << 4 | mifare) << uint8_t(tick << 4 | inno) << link_byte(cmd.coupler()) << forget << timeout;
    Reply r = cmd.exchange(f, cmd.coupler().searchTimeout);
    if (!r) return cmd.finish(r.code());
    if (!answer_ok(r)) return cmd.finish(RCPL_DataWrong);

    const uint8_t type = r[kOffCom];
    Span span;
    if (type != kComNoCard && !atr_span(r, type, span)) return cmd.finish(RCPL_DataWrong);

    std::memset(atr, 0, kAtrCleared);
    *com = type;
    *atrLength = type == kComNoCard ? 0 : static_cast<uint32_t>(r.copy(span.offset, span.count, atr, kAtrCapacity));
    if (cmd.tracing())
        cmd.trace("CPL_SearchCardExt(MASK:%04X-CONT:%02X-MV5k:%02X-MV4k:%02X-ISOB:%02X-ISOA:%02X-MIFARE:%02X-"
                  "TICK:%02X-INNO:%02X-MONO:%02X-Forget:%02X-Timeout:%02X / COM:%02X-ATRln:%d-ATR:%s)",
                  mask, s.CONT, s.MV5k, s.MV4k, s.ISOB, s.ISOA, s.MIFARE, s.TICK, s.INNO, s.MONO, forget, timeout,
                  type, static_cast<int>(*atrLength), trace::hex(atr, *atrLength).c_str());
    return cmd.finish(RCPL_Ok);
}

// The coupler lets the current card go.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_CardEnd(void) {
    return one_byte_order("CPL_CardEnd", kCmdCardEnd, kCardEndPayload, kCardEndTimeout);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_AntennaOFF(void) {
    return one_byte_order("CPL_AntennaOFF", kCmdAntennaOff, kAntennaOffPayload, kAntennaOffTimeout);
}
