// tavcpl list: the couplers a host can open by name, without opening one.
#include <string>

#include "commands.h"
#include "tavcpl.h"

int list_readers(Report& report) {
    uint32_t count = 0;
    ResultCode rc = CPL_GetPCSCNumDevices(&count);
    if (rc != RCPL_Ok) {
        report.begin("pcsc");
        report.field("readers", "no PC/SC service");
        report.result(rc);
        return kExitCoupler;
    }
    for (uint32_t i = 1; i <= count; ++i) {
        char name[CPL_READER_NAME_SIZE] = {};
        if (CPL_GetPCSCDeviceName(i, name) != RCPL_Ok) continue;
        report.begin("reader");
        report.number("index", i);
        report.field("port", name);
        report.field("link", std::string(name).find("TAV-RFID HLX4ZZ CCID") != std::string::npos ? "PC/SC CCID"
                                                                                                  : "PC/SC");
        report.result(RCPL_Ok);
    }
    if (count == 0) {
        report.begin("pcsc");
        report.field("readers", "none");
        report.result(RCPL_Ok);
    }
    return kExitOk;
}
