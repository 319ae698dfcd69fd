// The card PIN: verify it, change it, read its status, in the current API
// and the two legacy families. A PIN never reaches the log: its fields show
// as asterisks in the call's texts, and the call is marked secret, so the
// exchange line shows its payload and reply data as asterisks too.
#include "cards/calypso/calypso.h"
#include "link/command.h"

namespace tavcpl::calypso {
namespace {

constexpr size_t kPinSize = 4;

// The verify command's first byte: with a key the coupler ciphers the PIN
// for the card, without one it goes in plain; 0 only asks for the status.
constexpr uint8_t kPinCiphered = 0x01;
constexpr uint8_t kPinPlain = 0x02;
constexpr uint8_t kPinStatusOnly = 0x00;
constexpr uint8_t kPinModeMax = 2;

// Command 0x02 tells a PIN change from a key change by its first byte.
constexpr uint8_t kSelectPinChange = 0x04;
constexpr uint8_t kPinChangeDefault = 0x00;

// What the coupler knows of the extended options.
constexpr uint8_t kOptionFlagMax = 1;
constexpr uint8_t kOptionLastMax = 4;
bool pin_type_known(uint8_t t) { return t == 0x00 || t == 0x04 || t == 0x09; }

struct VerifyTexts {
    uint8_t cls;
    const char* call;    // nothing
    const char* entry;   // PIN field
    const char* result;  // PIN field, status
};

struct ChangeTexts {
    uint8_t cls;
    const char* call;    // nothing
    const char* entry;   // old-PIN field, new-PIN field
    const char* result;  // the same, status
};

// The legacy verify: mode 1 and the PIN, then the extended options if any.
template <const VerifyTexts& T>
ResultCode verify_legacy(uint8_t mode, const uint8_t* pin, const uint8_t* options, size_t optionCount,
                         bool optionsKnown, uint8_t* status) {
    Command cmd{Secret{}, "%s", T.call};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!pin || !optionsKnown) return cmd.finish(RCPL_Fail);
    cmd.trace(T.entry, kPinField);

    Frame f{T.cls, kCmdVerifyPin};
    f << mode << bytes(pin, kPinSize) << bytes(options, optionCount);
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, kPinField, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// The legacy change: 04, the PIN type, both PINs, then the extended options if any.
template <const ChangeTexts& T>
ResultCode change_legacy(uint8_t pinType, const uint8_t* oldPin, const uint8_t* newPin, const uint8_t* options,
                         size_t optionCount, bool optionsKnown, uint8_t* status) {
    Command cmd{Secret{}, "%s", T.call};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!oldPin || !newPin || !optionsKnown) return cmd.finish(RCPL_Fail);
    cmd.trace(T.entry, kPinField, kPinField);

    Frame f{T.cls, kCmdChangeKey};
    f << kSelectPinChange << pinType << bytes(oldPin, kPinSize) << bytes(newPin, kPinSize)
      << bytes(options, optionCount);
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, kPinField, kPinField, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

constexpr VerifyTexts kLq62Verify{kClassLq62, "LQ62_VerifyPIN( )", "LQ62_VerifyPIN( %s )",
                                  "LQ62_VerifyPIN( %s , %02X%02X%02X)"};
constexpr VerifyTexts kLq62VerifyExt{kClassLq62, "LQ62_VerifyPINExt( )", "LQ62_VerifyPINExt( %s )",
                                     "LQ62_VerifyPINExt( %s , %02X%02X%02X)"};
constexpr VerifyTexts kBrvkVerify{kClassBrvk, "BRVK_VerifyPIN( )", "BRVK_VerifyPIN( %s )",
                                  "BRVK_VerifyPIN( %s , %02X%02X%02X)"};
constexpr ChangeTexts kLq62Change{kClassLq62, "LQ62_ChangePIN()", "LQ62_ChangePIN(%s , %s )",
                                  "LQ62_ChangePIN(%s , %s , %02X%02X%02X)"};
constexpr ChangeTexts kLq62ChangeExt{kClassLq62, "LQ62_ChangePINExt()", "LQ62_ChangePINExt(%s , %s )",
                                     "LQ62_ChangePINExt(%s , %s , %02X%02X%02X)"};
constexpr ChangeTexts kBrvkChange{kClassBrvk, "BRVK_ChangePIN()", "BRVK_ChangePIN(%s , %s )",
                                  "BRVK_ChangePIN(%s , %s , %02X%02X%02X)"};

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API VerifyPIN(AccessRecord acc, const uint8_t* pin, uint8_t* status) {
    Command cmd{Secret{}, "VerifyPIN(NKEY:%d-RFU:%02X, %s)", acc.NKEY, acc.RFU, kPinField};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!pin) return cmd.finish(RCPL_Fail);
    cmd.trace("VerifyPIN(NKEY:%d-RFU:%02X, %s)", acc.NKEY, acc.RFU, kPinField);

    Frame f{kClassCalypso, kCmdVerifyPin};
    f << (acc.NKEY != 0 ? kPinCiphered : kPinPlain) << bytes(pin, kPinSize) << acc.NKEY << acc.RFU;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace("VerifyPIN(NKEY:%d-RFU:%02X-PIN:%s-STATUS:%02X%02X%02X)", acc.NKEY, acc.RFU, kPinField, status[0],
                  status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API ChangePIN(AccessRecord acc, const uint8_t* oldPin, const uint8_t* newPin,
                                                   uint8_t* status) {
    Command cmd{Secret{}, "ChangePIN(NKEY:%d-RFU:%02X, %s, %s)", acc.NKEY, acc.RFU, kPinField, ""};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!oldPin || !newPin) return cmd.finish(RCPL_Fail);
    cmd.trace("ChangePIN(NKEY:%d-RFU:%02X, %s, %s)", acc.NKEY, acc.RFU, kPinField, kPinField);

    Frame f{kClassCalypso, kCmdChangeKey};
    f << kSelectPinChange << kPinChangeDefault << bytes(oldPin, kPinSize) << bytes(newPin, kPinSize) << acc.NKEY
      << acc.RFU;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace("ChangePIN( NKEY:%d-RFU:%02X, %s ,%s , %02X%02X%02X)", acc.NKEY, acc.RFU, kPinField, kPinField,
                  status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// The status asks with mode 0 and no PIN: nothing in it needs hiding, so its
// exchange line stays readable.
extern "C" CPL_EXPORT ResultCode CPL_API PINStatus(uint8_t* status) {
    Command cmd{"PINStatus()"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("PINStatus()");

    Frame f{kClassCalypso, kCmdVerifyPin};
    const uint8_t noPin[kPinSize] = {};
    f << kPinStatusOnly << bytes(noPin, kPinSize) << uint8_t{0x00} << uint8_t{0x00};
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace("PINStatus(status : %02X%02X%02X)", status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_VerifyPIN(const uint8_t* pin, uint8_t* status) {
    return verify_legacy<kLq62Verify>(kPinCiphered, pin, nullptr, 0, true, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_VerifyPIN(const uint8_t* pin, uint8_t* status) {
    return verify_legacy<kBrvkVerify>(kPinCiphered, pin, nullptr, 0, true, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_VerifyPINExt(uint8_t pinMode, const uint8_t* pin, uint8_t option1,
                                                           uint8_t option2, uint8_t option3, uint8_t option4,
                                                           uint8_t* status) {
    const uint8_t options[] = {option1, option2, option3, option4};
    const bool known = pinMode <= kPinModeMax && option1 <= kOptionFlagMax && option4 <= kOptionLastMax;
    return verify_legacy<kLq62VerifyExt>(pinMode, pin, options, sizeof options, known, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_ChangePIN(const uint8_t* oldPin, const uint8_t* newPin,
                                                        uint8_t* status) {
    return change_legacy<kLq62Change>(kPinChangeDefault, oldPin, newPin, nullptr, 0, true, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_ChangePIN(const uint8_t* oldPin, const uint8_t* newPin,
                                                        uint8_t* status) {
    return change_legacy<kBrvkChange>(kPinChangeDefault, oldPin, newPin, nullptr, 0, true, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_ChangePINExt(uint8_t pinType, const uint8_t* oldPin,
                                                           const uint8_t* newPin, uint8_t option1, uint8_t option2,
                                                           uint8_t option3, uint8_t option4, uint8_t option5,
                                                           uint8_t* status) {
    const uint8_t options[] = {option1, option2, option3, option4, option5};
    const bool known = pin_type_known(pinType) && option1 <= kOptionFlagMax && option5 <= kOptionLastMax;
    return change_legacy<kLq62ChangeExt>(pinType, oldPin, newPin, options, sizeof options, known, status);
}
