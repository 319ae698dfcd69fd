// The device system of a build without libudev: the library's serial ports,
// no device events.
#include "devices.h"

namespace {

class PortsOnly : public DeviceSystem {
public:
    std::vector<PortInfo> ports() override { return library_ports(); }
    bool listen() override { return false; }
    bool next(DeviceChange&, int) override { return false; }
};

}  // namespace

std::unique_ptr<DeviceSystem> system_device_system() { return std::make_unique<PortsOnly>(); }
