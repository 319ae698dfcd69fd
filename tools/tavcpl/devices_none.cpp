// The device system of a build without libudev: the library's serial ports,
// no device events.
#include "devices.h"

std::unique_ptr<DeviceSystem> system_device_system() { return ports_only_device_system(nullptr); }
