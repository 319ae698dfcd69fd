// Why the coupler did not open. The library answers RCPL_OpenCOMError for a
// missing device, a refused permission and a port another process holds
// alike; the tool looks at the device path itself to tell the user which,
// and what to do about it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands.h"

namespace {

struct Finding {
    const char* cause;  // "missing", "permission", "busy", "not a serial port", "no answer", "not opened"
    std::string message, hint;
};

Finding examine(const std::string& port, ResultCode rc) {
    const std::string on = "cannot open the coupler on " + port + ": ";
    if (port.empty() || port[0] != '/')
        return {"not opened", on + result_meaning(rc),
                "a serial coupler is a device path such as /dev/ttyACM0; tavcpl list shows the PC/SC readers"};
    struct stat st {};
    if (::stat(port.c_str(), &st) != 0) {
        if (errno == EACCES)
            return {"permission", on + "permission refused on its folder", "check the path, or run as a user who can"};
        return {"missing", on + "no such device",
                "is the coupler plugged in? Its port is usually /dev/ttyACM0 or /dev/ttyUSB0 "
                "(ls /dev/ttyACM* /dev/ttyUSB*)"};
    }
    int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM)
            return {"permission", on + "permission refused",
                    "a USB coupler: install the udev rule 70-tavcpl.rules (in /lib/udev/rules.d or "
                    "/etc/udev/rules.d), then plug the coupler in again; a serial port of the machine: join the "
                    "dialout group (sudo usermod -aG dialout $USER, then log in again)"};
        if (err == EBUSY)
            return {"busy", on + "the port is busy, held by another process",
                    "end the other program that uses the coupler (fuser -v " + port + " names it)"};
        if (err == ENXIO || err == ENODEV)
            return {"missing", on + "the device is gone", "plug the coupler in again"};
        return {"not opened", on + std::strerror(err), ""};
    }
    // the library locks the port it opens: a lock taken means another process has it
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    termios tio{};
    const bool serial = ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    // what is no serial port stays none, whoever holds it
    if (!serial) return {"not a serial port", on + "it is not a serial port", "name the coupler's serial port"};
    if (locked)
        return {"busy", on + "the port is busy, held by another process",
                "end the other program that uses the coupler (fuser -v " + port + " names it)"};
    return {"no answer", on + result_meaning(rc),
            "the port opened but no coupler answered: check that it is the coupler's port, its cable and its power"};
}

}  // namespace

int open_failure(const std::string& port, ResultCode rc, Report& report) {
    Finding f = examine(port, rc);
    report.begin("open");
    report.field("port", port);
    report.field("cause", f.cause);
    if (!f.hint.empty()) report.hint(f.hint);
    report.failure("open", result_name(rc), f.message, rc);
    return kExitCoupler;
}
