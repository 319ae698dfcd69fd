// Line speeds that termios has no constant for (691200 and the like) go
// through the kernel's termios2 interface. Kept apart: its header clashes
// with <termios.h>.
#include <cstdint>

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace tavcpl::platform {

bool set_custom_baud(int fd, uint32_t baud) {
#if defined(__linux__)
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &tio) == 0;
#else
    (void)fd;
    (void)baud;
    return false;
#endif
}

}  // namespace tavcpl::platform
