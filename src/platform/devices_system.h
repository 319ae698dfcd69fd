// The system's own device source, one implementation per system; devices.cpp
// puts a test's source in front of it.
#pragma once

#include "platform/platform.h"

namespace tavcpl::platform::system_devices {

std::vector<SerialDevice> serial_devices();
bool instance_ids(std::vector<std::string>& ids);
DeviceWatch* watch_open();
bool watch_wait(DeviceWatch* watch, DeviceEvent wanted, uint32_t wait_ms);
void watch_close(DeviceWatch* watch);
std::vector<InputDevice> input_devices();

}  // namespace tavcpl::platform::system_devices
