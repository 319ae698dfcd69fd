#include "link/session.h"

#include <vector>

#include "link/exchange.h"
#include "link/trace.h"
#include "platform/lifetime.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {
constinit Lasting<CouplerSession> g_session;
}  // namespace

CouplerSession& default_session() { return g_session.get(); }

LinkOptions CouplerSession::linkOptions() const {
    LinkOptions o;
    o.baudRate = baudRate;
    o.overlapped = preserveCpuUsage != 0;
    o.slowFrame = slowFrame != 0;
    o.iniPath = iniPath;
    return o;
}

void CouplerSession::resetLinkState() {
    asyncHunt = AsyncHunt{};
    owedAnswers = 0;
}

void apply_defaults(CouplerSession& s) {
    s.baudRate = 115200;
    s.rs485Mode = 0;
    s.rs485Address = 0;
    s.crcMode = 1;
    s.samSlot = 1;
    s.commandTimeout = 2000;
    s.searchTimeout = 3000;
    s.iniPath = platform::ini_path();
    s.slowFrame = platform::ini_read_int(s.iniPath, "Configuration", "SlowFrame", 0);
    s.softReset = platform::ini_read_int(s.iniPath, "Configuration", "SoftReset", 0);
    s.preserveCpuUsage = platform::ini_read_int(s.iniPath, "Configuration", "PreserveCPUUsage", 0);
    s.noRetryOnHostTimeout = platform::ini_read_int(s.iniPath, "Configuration", "NoRetryOnHostTimeout", 0);
}

void apply_defaults() {
    SessionLock lock;
    apply_defaults(lock.coupler());
}

ResultCode close_coupler(CouplerSession& s) {
    link::close(s.link);
    s.open = false;
    s.resetLinkState();
    return trace::log_text(s.log, "CPL_Close( )", RCPL_Ok);
}

namespace {

// Reads "DEBUG Log" and writes it back as a DWORD, so that a fresh
// installation shows the switch an engineer can turn on. The store is
// written only when the value is absent or holds something else: a load
// that changes nothing leaves the store as it is.
void read_trace_flag() {
    trace::set_flag(0);
    uint8_t flag = 0;
    if (platform::settings_key_exists()) {
        std::vector<uint8_t> value;
        // a key without the value is left exactly as it is
        if (!platform::settings_read("DEBUG Log", value)) return;
        flag = value.empty() ? 0 : value[0];
        trace::set_flag(flag);
    }
    if (!platform::settings_write_dword("DEBUG Log", flag)) return;
    if (flag == 1)
        trace::log_text("New Application - " + platform::executable_path() + " -----", 0);
}

}  // namespace

bool process_attach() {
    SessionLock lock(default_session());
    CouplerSession& s = lock.coupler();
    platform::load_locations();
    apply_defaults(s);
    s.open = false;
    int family = platform::platform_family();
    if (family < 0) return false;
    s.platform9x = family == 1;
    read_trace_flag();
    return true;
}

void process_detach(bool processExit) {
    SessionLock lock(default_session());
    CouplerSession& s = lock.coupler();
    if (s.open) {
        if (processExit) {
            link::close(s.link, true);
            s.open = false;
            trace::log_text(s.log, "CPL_Close( )", RCPL_Ok);
        } else {
            (void)close_coupler(s);
        }
    }
    if (processExit) s.link.resources.abandon();
}

void release_state() {
    g_session.destroy();
    platform::unload_locations();
}

bool platform::library_attach() { return process_attach(); }

void platform::library_detach(bool processExit) {
    process_detach(processExit);
    release_state();
}

}  // namespace tavcpl
