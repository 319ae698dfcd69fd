// The request that turns a coupler in its keyboard personality into a serial
// port, on Linux. The coupler watches its Scroll Lock LED: toggled four
// times, 10 ms then a 100 ms pause each, it re-enumerates as a virtual COM
// port. Windows presses the key for the whole desktop; here the LED events
// go to the coupler's own input device only, so the user's keyboards and
// whatever the user is typing are left alone.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavcpl::platform {

namespace {

constexpr uint16_t kCouplerVendor = 0x7A5C;
constexpr int kToggles = 4;
constexpr long kLitMs = 10;
constexpr long kPauseMs = 100;
constexpr size_t kLongBits = 8 * sizeof(unsigned long);

void wait_ms(long ms) {
    struct timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// The LED's state now, so that four toggles leave it as it was; a node that
// cannot tell reads as off.
int scroll_lock_state(int fd) {
    unsigned long leds[(LED_MAX + kLongBits) / kLongBits] = {};
    if (::ioctl(fd, EVIOCGLED(sizeof leds), leds) < 0) return 0;
    return static_cast<int>((leds[LED_SCROLLL / kLongBits] >> (LED_SCROLLL % kLongBits)) & 1);
}

bool toggle_four_times(const std::string& node) {
    int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int state = scroll_lock_state(fd);
    bool ok = true;
    for (int i = 0; i < kToggles && ok; ++i) {
        state ^= 1;
        struct input_event ev[2] = {};
        ev[0].type = EV_LED;
        ev[0].code = LED_SCROLLL;
        ev[0].value = state;
        ev[1].type = EV_SYN;
        ev[1].code = SYN_REPORT;
        ok = ::write(fd, ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
        wait_ms(kLitMs);
        wait_ms(kPauseMs);
    }
    ::close(fd);
    return ok;
}

}  // namespace

int hid_to_cdc_sequence() {
    int done = 0;
    for (const InputDevice& d : input_devices())
        if (d.usb && d.vendor == kCouplerVendor && toggle_four_times(d.node)) done = 1;
    return done;
}

}  // namespace tavcpl::platform
