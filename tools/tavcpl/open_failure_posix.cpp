// Why the coupler did not open, on a POSIX system: the device path looked at
// itself (stat, open, its lock, termios), and on a refused permission the
// device's owner, group and mode with the way in that fits.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "open_failure.h"

namespace {

std::string owner_name(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p ? p->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

// What the device allows, and the way in that fits it: its group, when the
// group may read and write it; else the udev rule, which gives the coupler's
// tty to its own group.
Finding permission_refused(const std::string& port, const struct stat& st, const std::string& on) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const std::string owner = owner_name(st.st_uid), groupName = group_name(st.st_gid);
    const std::string what = on + "permission refused (" + owner + ":" + groupName + ", mode " + mode + ")";
    const bool groupMay = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMay && st.st_gid != 0)
        return {"permission", what,
                "join the group " + groupName + " (sudo usermod -aG " + groupName +
                    " $USER, then log in again), or run as " + owner};
    return {"permission", what,
            "only " + owner + " may open " + port +
                ": for a USB coupler install the udev rule 70-tavcpl.rules (in /lib/udev/rules.d or "
                "/etc/udev/rules.d) and plug the coupler in again; otherwise run as " + owner +
                " or have its mode changed"};
}

}  // namespace

Finding examine_open_failure(const std::string& port, ResultCode rc) {
    const std::string on = "cannot open the coupler on " + port + ": ";
    if (port.empty() || port[0] != '/')
        return {"not opened", on + result_meaning(rc),
                "a serial coupler is a device path such as /dev/ttyACM0, a PC/SC reader its name, the start of it or "
                "its index: tavcpl list shows them"};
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
        if (err == EACCES || err == EPERM) return permission_refused(port, st, on);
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

ServiceAdvice pcsc_service_missing() {
    return {"PC/SC service not running (is pcscd started?)",
            "start it (sudo systemctl start pcscd), or name a serial coupler with --port"};
}
