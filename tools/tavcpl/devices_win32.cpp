// The device system on Windows: the library's serial ports (SetupAPI), and
// no device events: the library follows its own coupler's re-plug, but the
// tool has no window to be told of other devices by, so watch --devices is
// refused.
#include "devices.h"

std::unique_ptr<DeviceSystem> system_device_system() {
    return ports_only_device_system(
        "watch --devices is not available on Windows; tavcpl list shows the ports and readers there are");
}
