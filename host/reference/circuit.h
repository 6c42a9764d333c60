// The circuit the reference host solves: nodes and two-terminal devices.
// Every device's voltage is V(terminal 0) - V(terminal 1) and its current
// flows from terminal 0 through the device to terminal 1.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "waveform.h"

namespace ref {

enum class DeviceType {
    Resistor,
    Capacitor,
    VoltageSource,
    CurrentSource,
    // The primitive elements of the library's transformer circuits (codes 3, 2, 1, 6).
    Inductance,
    CurrentControlledCurrent,
    VoltageControlledVoltage,
    // The library's own elements, computed by CalCompo.
    LibraryInductance,
    LibrarySource,
};

// Devices whose current is an unknown of the system (a voltage is imposed).
bool imposes_voltage(DeviceType type);

struct Device {
    DeviceType type = DeviceType::Resistor;
    std::string name;
    int node[2] = {0, 0};  // 0 is ground
    double value = 0;      // ohm, farad, henry or gain
    Waveform wave;         // independent sources
    int control = -1;      // controlling device of a controlled source
    int slot = -1;         // element-array slot, -1 for a device of the netlist alone
    int component = -1;    // component index of a library part's element
    std::uint16_t element_number = 0;
};

struct Circuit {
    std::vector<std::string> nodes{"0"};
    std::vector<Device> devices;

    // The node of a name, created on first use; "0" and "gnd" are ground.
    int node(const std::string& name);
    int find_node(const std::string& name) const;    // -1 when absent
    int find_device(const std::string& name) const;  // -1 when absent

private:
    // Name look-ups by hash, so that setting up a large circuit stays linear.
    // Filled on demand from the entries added since the last look-up (nodes
    // and devices are only ever appended); the first of a name wins.
    struct Index {
        std::unordered_map<std::string, int> of;
        std::size_t covered = 0;
    };
    mutable Index node_index_, device_index_;
};

}  // namespace ref
