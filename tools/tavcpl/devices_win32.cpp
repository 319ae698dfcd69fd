// The device system on Windows: the library's serial ports (SetupAPI), and
// no device events: the library follows its own coupler's re-plug, but the
// tool has no window to be told of other devices by, so watch --devices is
// refused.
#include "devices.h"

namespace {

class PortsOnly : public DeviceSystem {
public:
    std::vector<PortInfo> ports() override { return library_ports(); }
    bool listen() override { return false; }
    bool next(DeviceChange&, int) override { return false; }
    const char* unavailable() const override {
        return "watch --devices is not available on Windows; tavcpl list shows the ports and readers there are";
    }
};

}  // namespace

std::unique_ptr<DeviceSystem> system_device_system() { return std::make_unique<PortsOnly>(); }
