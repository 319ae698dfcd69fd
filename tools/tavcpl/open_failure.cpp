// Why the coupler did not open. The library answers RCPL_OpenCOMError for a
// missing device, a refused permission and a port another process holds
// alike; the tool looks at the device path itself to tell the user which,
// and what to do about it.
#include <string>

#include "commands.h"
#include "open_failure.h"

int open_failure(const std::string& port, ResultCode rc, Report& report) {
    Finding f = examine_open_failure(port, rc);
    report.begin("open");
    report.field("port", port);
    report.field("cause", f.cause);
    if (!f.hint.empty()) report.hint(f.hint);
    report.failure("open", result_name(rc), f.message, rc);
    return kExitCoupler;
}
