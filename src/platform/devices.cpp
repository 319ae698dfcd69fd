// The device source: the system's, unless a test has put its own in place.
#include <atomic>

#include "platform/devices_system.h"
#include "platform/platform.h"

namespace tavcpl::platform {

namespace {
constinit std::atomic<const DeviceSource*> g_source{nullptr};
}  // namespace

void set_device_source(const DeviceSource* source) { g_source.store(source); }

std::vector<SerialDevice> serial_devices() {
    const DeviceSource* s = g_source.load();
    return s ? s->serialDevices() : system_devices::serial_devices();
}

bool device_instance_ids(std::vector<std::string>& ids) {
    ids.clear();
    const DeviceSource* s = g_source.load();
    return s ? s->instanceIds(ids) : system_devices::instance_ids(ids);
}

DeviceWatch* device_watch_open() {
    const DeviceSource* s = g_source.load();
    return s ? s->watchOpen() : system_devices::watch_open();
}

bool device_watch_wait(DeviceWatch* watch, DeviceEvent wanted, uint32_t wait_ms) {
    const DeviceSource* s = g_source.load();
    return s ? s->watchWait(watch, wanted, wait_ms) : system_devices::watch_wait(watch, wanted, wait_ms);
}

void device_watch_close(DeviceWatch* watch) {
    const DeviceSource* s = g_source.load();
    if (s) s->watchClose(watch);
    else system_devices::watch_close(watch);
}

std::vector<InputDevice> input_devices() {
    const DeviceSource* s = g_source.load();
    if (!s) return system_devices::input_devices();
    return s->inputDevices ? s->inputDevices() : std::vector<InputDevice>{};
}

}  // namespace tavcpl::platform
