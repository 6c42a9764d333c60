#include "analysis/operating_point.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ref {

namespace {

bool has_branch(DeviceType t) {
    return imposes_voltage(t) || t == DeviceType::Inductance || t == DeviceType::LibraryInductance;
}

}  // namespace

std::string raw_date() {
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
    return date;
}

OperatingPoint operating_point_of(const Transient& sim, const Circuit& circuit) {
    OperatingPoint op;
    for (int n = 1; n < static_cast<int>(circuit.nodes.size()); ++n)
        op.voltages.emplace_back(circuit.nodes[n], sim.node_voltage(n));
    for (int d = 0; d < static_cast<int>(circuit.devices.size()); ++d)
        if (has_branch(circuit.devices[d].type))
            op.currents.emplace_back(circuit.devices[d].name, sim.device_current(d));
    return op;
}

void print_operating_point(const OperatingPoint& op) {
    std::printf(
        "operating point:\n\tNode                                  Voltage\n"
        "\t----                                  -------\n");
    // A zero is printed unsigned, as ngspice prints it (a solve gives -0).
    for (const auto& [node, v] : op.voltages)
        std::printf("\t%-32s %.7e\n", ("V(" + node + ")").c_str(), v + 0.0);
    std::printf("\n\tSource\tCurrent\n\t------\t-------\n");
    for (const auto& [device, i] : op.currents)
        std::printf("\t%-32s %.7e\n", (device + "#branch").c_str(), i + 0.0);
    std::fflush(stdout);
}

std::string operating_point_plot(const OperatingPoint& op, const std::string& title,
                                 RawFormat format) {
    std::ostringstream s;
    std::string header_title = title;
    std::erase_if(header_title, [](char c) { return c == '\n' || c == '\r'; });
    s << "Title: " << header_title << "\nDate: " << raw_date()
      << "\nPlotname: Operating Point\nFlags: real\nNo. Variables: "
      << op.voltages.size() + op.currents.size() << "\nNo. Points: 1\nVariables:\n";
    std::vector<double> values;
    int k = 0;
    for (const auto& [node, v] : op.voltages) {
        s << '\t' << k++ << "\tv(" << node << ")\tvoltage\n";
        values.push_back(v);
    }
    for (const auto& [device, i] : op.currents) {
        s << '\t' << k++ << "\ti(" << device << ")\tcurrent\n";
        values.push_back(i);
    }
    if (format == RawFormat::Binary) {
        s << "Binary:\n";
        s.write(reinterpret_cast<const char*>(values.data()),
                static_cast<std::streamsize>(values.size() * sizeof(double)));
    } else {
        s << "Values:\n 0";
        char text[40];
        for (double v : values) {
            std::snprintf(text, sizeof text, "\t%.15e\n", v);
            s << text;
        }
    }
    return s.str();
}

void prepend_to_file(const std::string& path, const std::string& plot) {
    std::string rest;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        std::ostringstream s;
        s << in.rdbuf();
        rest = s.str();
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << plot << rest;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace ref
