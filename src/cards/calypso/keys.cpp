// Card key changes. The coupler takes the new key from its SAM and ciphers
// it for the card; the frame carries key numbers and options, never a key,
// so these calls are traced in full.
#include "cards/calypso/calypso.h"
#include "link/command.h"

namespace tavcpl::calypso {
namespace {

// Command 0x02 tells a key change from a PIN change by its first byte: 05
// in the current API, the key index itself (1 to 3) in the extended legacy one.
constexpr uint8_t kSelectKeyChange = 0x05;
bool key_index_known(uint8_t i) { return i >= 1 && i <= 3; }

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API ChangeKey(uint8_t cardKeyIndex, uint8_t keyArg1, uint8_t keyArg2,
                                                   uint8_t keyArg3, uint8_t keyArg4, uint8_t keyArg5,
                                                   uint8_t* status) {
    Command cmd{"ChangeKey(%d , %d)", cardKeyIndex, keyArg2};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!key_index_known(cardKeyIndex) || keyArg2 == 0) return cmd.finish(RCPL_Fail);

    Frame f{kClassCalypso, kCmdChangeKey};
    f << kSelectKeyChange << cardKeyIndex << keyArg1 << keyArg2 << keyArg3 << keyArg4 << keyArg5;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace("ChangeKey(%d , %d , %02X%02X%02X)", cardKeyIndex, keyArg2, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_ChangeKey(uint8_t cardKeyIndex, uint8_t keyArg, uint8_t* status) {
    Command cmd{"LQ62_ChangeKey(%d , %d)", cardKeyIndex, keyArg};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!key_index_known(cardKeyIndex) || keyArg == 0) return cmd.finish(RCPL_Fail);

    Frame f{kClassLq62, kCmdChangeKey};
    f << cardKeyIndex << keyArg;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace("LQ62_ChangeKey(%d , %d , %02X%02X%02X)", cardKeyIndex, keyArg, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// The extended change goes in the current class: its first byte, the key
// index 1 to 3, keeps it apart from the PIN change (04) and the key change (05).
extern "C" CPL_EXPORT ResultCode CPL_API LQ62_ChangeKeyExt(uint8_t cardKeyIndex, uint8_t keyArg1, uint8_t keyArg2,
                                                           uint8_t keyArg3, uint8_t keyArg4, uint8_t keyArg5,
                                                           uint8_t keyArg6, uint8_t* status) {
    Command cmd{"LQ62_ChangeKeyExt(%d , %d)", cardKeyIndex, keyArg1};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!key_index_known(cardKeyIndex) || keyArg1 == 0 || keyArg2 > 1) return cmd.finish(RCPL_Fail);

    Frame f{kClassCalypso, kCmdChangeKey};
    f << cardKeyIndex << keyArg1 << keyArg2 << keyArg3 << keyArg4 << keyArg5 << keyArg6;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace("LQ62_ChangeKeyExt(%d , %d , %02X%02X%02X)", cardKeyIndex, keyArg1, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}
