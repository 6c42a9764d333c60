// Which nonlinear device stands for each device kind.
#include <stdexcept>

#include "devices/diode.h"
#include "devices/nonlinear_device.h"
#include "devices/switches.h"

namespace ref {

std::unique_ptr<NonlinearDevice> make_nonlinear_device(const Circuit& circuit, int index,
                                                       const std::vector<int>& unknown_of) {
    const Device& d = circuit.devices[index];
    switch (d.type) {
        case DeviceType::Diode:
            return std::make_unique<Diode>(d, d.node[0], d.inner, d.node[1]);
        case DeviceType::VoltageSwitch:
            return std::make_unique<Switch>(d, false, d.sense[0] - 1, d.sense[1] - 1);
        case DeviceType::CurrentSwitch:
            return std::make_unique<Switch>(d, true, unknown_of.at(d.control), -1);
        default:
            throw std::logic_error(d.name + " is not a nonlinear device");
    }
}

}  // namespace ref
