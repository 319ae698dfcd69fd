// Coupler-side settings of the contactless exchange: the card's CID, the
// DIV bytes of a slot, and the card polling parameters.
#include <algorithm>

#include "cards/generic/generic.h"
#include "link/command.h"
#include "link/trace.h"

using namespace tavcpl;
using namespace tavcpl::generic;

namespace {

constexpr uint8_t kCidMin = 1;
constexpr uint8_t kCidMax = 15;
constexpr uint8_t kSlotMax = 3;
constexpr uint8_t kProtMax = 1;
constexpr size_t kDivSize = 4;

constexpr uint8_t kMaxNbCardMax = 10;
constexpr uint8_t kReqMax = 1;
constexpr uint8_t kNbSlotMax = 15;
constexpr uint8_t kAutoSelDivMax = 1;
constexpr uint8_t kExtOptionMax = 1;
// LEN is 13 + the data length, and LEN 0xFF announces a long frame.
constexpr size_t kExtDataMax = 254 - 13;

constexpr uint8_t kStatusLenMin = 3;
constexpr size_t kOffStatus = 4;

bool polling_in_range(uint8_t maxNbCard, uint8_t req, uint8_t nbSlot, uint8_t autoSelDiv) {
    return maxNbCard <= kMaxNbCardMax && req <= kReqMax && nbSlot <= kNbSlotMax && autoSelDiv <= kAutoSelDivMax;
}

bool status_ok(const Reply& r) { return r.len() >= kStatusLenMin && r.has(kOffStatus); }

}  // namespace

// The coupler's status byte is handed over, not judged.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_SelectCID(uint8_t cid, uint8_t* status) {
    Command cmd{"CPL_SelectCID(CID : %d )", cid};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (cid < kCidMin || cid > kCidMax) return cmd.finish(RCPL_InvalidParameter);
    if (!status) return cmd.finish(RCPL_Fail);
    Frame f{kClassGeneric, kCmdSelectCid};
    f << cid;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_ok(r)) return cmd.finish(RCPL_DataWrong);
    *status = r[kOffStatus];
    if (cmd.tracing()) cmd.trace("CPL_SelectCID(Status: %s )", trace::hex(status, 1).c_str());
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SelectDIV(uint8_t slot, uint8_t prot, const uint8_t* div,
                                                       uint8_t* status) {
    uint8_t d[kDivSize] = {};
    if (div) std::copy(div, div + kDivSize, d);
    Command cmd{"iCPL_SelectDIV(Slot : %d, Prot : %d, DIV : %02x%02x%02x%02x )", slot, prot, d[0], d[1], d[2], d[3]};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (slot > kSlotMax || prot > kProtMax) return cmd.finish(RCPL_InvalidParameter);
    if (!div || !status) return cmd.finish(RCPL_Fail);
    Frame f{kClassGeneric, kCmdSelectDiv};
    f << slot << prot << bytes(d, kDivSize);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_ok(r)) return cmd.finish(RCPL_DataWrong);
    *status = r[kOffStatus];
    if (cmd.tracing()) cmd.trace("CPL_SelectDIV(Status: %s )", trace::hex(status, 1).c_str());
    return cmd.finish(RCPL_Ok);
}

// The coupler's answer is not looked at: the exchange decides.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_EHP_PARAMS(uint8_t maxNbCard, uint8_t req, uint8_t nbSlot, uint8_t afi,
                                                        uint8_t autoSelDiv) {
    Command cmd{"CPL_EHP_PARAMS(MaxNbCard : %d, Req : %d, NbSlot : %02x, AFI : %02x, AutoSelDiv : %02x )", maxNbCard,
                req, nbSlot, afi, autoSelDiv};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!polling_in_range(maxNbCard, req, nbSlot, autoSelDiv)) return cmd.finish(RCPL_InvalidParameter);
    Frame f{kClassGeneric, kCmdPolling};
    f << maxNbCard << req << nbSlot << afi << autoSelDiv;
    return cmd.finish(cmd.exchange(f).code());
}

// Traced with the text of the short form: the extended values stay out of the line.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_EHP_PARAMS_EXT(uint8_t maxNbCard, uint8_t req, uint8_t nbSlot,
                                                            uint8_t afi, uint8_t autoSelDiv, uint8_t extOption,
                                                            uint8_t extParam, uint8_t extDataLength,
                                                            const uint8_t* extData, uint16_t extValue,
                                                            uint8_t extTail) {
    Command cmd{"CPL_EHP_PARAMS(MaxNbCard : %d, Req : %d, NbSlot : %02x, AFI : %02x, AutoSelDiv : %02x )", maxNbCard,
                req, nbSlot, afi, autoSelDiv};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!polling_in_range(maxNbCard, req, nbSlot, autoSelDiv) || extOption > kExtOptionMax)
        return cmd.finish(RCPL_InvalidParameter);
    if (extDataLength > kExtDataMax || (extDataLength && !extData)) return cmd.finish(RCPL_Fail);
    Frame f{kClassGeneric, kCmdPolling};
    f << maxNbCard << req << nbSlot << afi << autoSelDiv << extOption << extParam << extDataLength
      << bytes(extData, extDataLength) << be16(extValue) << extTail;
    return cmd.finish(cmd.exchange(f).code());
}
