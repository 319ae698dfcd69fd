// The coupler's LEDs and buzzer, and single bytes of its configuration
// memory, addressed by an index whose meaning is the firmware's.
#include "cards/generic/generic.h"
#include "link/command.h"

using namespace tavcpl;
using namespace tavcpl::generic;

namespace {

constexpr uint8_t kAnswerLenMin = 3;
constexpr uint8_t kValueLenMin = 4;
constexpr size_t kOffStatus = 4;
constexpr size_t kOffValue = 5;

bool status_ok(const Reply& r) { return r.len() >= kAnswerLenMin && r.has(kOffStatus); }

}  // namespace

// A short answer or a refusal leaves no trace line.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_Switch_Led_Buz(uint16_t ledBuzzer) {
    Command cmd{"CPL_Switch_Led_Buz(%04X)", ledBuzzer};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    Frame f{kClassGeneric, kCmdLedBuzzer};
    f << be16(ledBuzzer);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_ok(r)) return RCPL_DataWrong;
    if (r[kOffStatus] != 0) return RCPL_Fail;
    cmd.trace("CPL_Switch_Led_Buz(%04X)", ledBuzzer);
    return cmd.finish(RCPL_Ok);
}

// The coupler's verdict is in the status byte only. An answer without a
// value byte delivers 0.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_ReadConfigEeprom(uint8_t index, uint8_t* status, uint8_t* value) {
    Command cmd{"CPL_ReadConfigEeprom(Index : %02X)", index};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!status || !value) return cmd.finish(RCPL_Fail);
    Frame f{kClassConfig, kCmdReadConfig};
    f << index;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_ok(r)) return cmd.finish(RCPL_DataWrong);
    *status = r[kOffStatus];
    *value = r.len() >= kValueLenMin ? r[kOffValue] : 0;
    cmd.trace("CPL_ReadConfigEeprom(Status: %02X)", *status);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_WriteConfigEeprom(uint8_t index, uint8_t value, uint8_t* status) {
    Command cmd{"CPL_WriteConfigEeprom(Index : %02X)", index};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!status) return cmd.finish(RCPL_Fail);
    Frame f{kClassConfig, kCmdWriteConfig};
    f << index << value;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_ok(r)) return cmd.finish(RCPL_DataWrong);
    *status = r[kOffStatus];
    cmd.trace("CPL_WriteConfigEeprom(Status: %02X)", *status);
    return cmd.finish(RCPL_Ok);
}
