// Devices on a POSIX build made without libudev: no serial port is listed,
// no device event is seen, and a name is only itself.
#include <memory>

#include "platform/devices_system.h"
#include "platform/platform.h"

namespace tavcpl::platform {

struct DeviceWatch {};

namespace system_devices {

std::vector<SerialDevice> serial_devices() { return {}; }
bool instance_ids(std::vector<std::string>&) { return false; }
DeviceWatch* watch_open() { return nullptr; }
bool watch_wait(DeviceWatch*, DeviceEvent, uint32_t) { return false; }
void watch_close(DeviceWatch* watch) { std::unique_ptr<DeviceWatch> owned(watch); }
std::vector<InputDevice> input_devices() { return {}; }

}  // namespace system_devices

bool same_port(const SerialDevice& d, const std::string& name) { return !name.empty() && name == d.name; }
bool serial_latency(const std::string&, int) { return false; }

}  // namespace tavcpl::platform
