// The gnuplot script of a run's plot: voltages and currents in panels of
// their own over one time axis in engineering units, the netlist's title,
// and a marked line at every destruction (and where an interrupted run
// stopped).
#pragma once

#include <string>
#include <vector>

#include "output/output.h"

namespace ref {

// The script's comment line that names the netlist the files came from.
inline constexpr const char* kNetlistMark = "# netlist: ";
// What that line says for the built-in example.
inline constexpr const char* kBuiltInNetlist = "(built-in example)";

// A gnuplot string in single quotes, where a quote is written twice: names
// and the title come from the netlist and must stay text in the script.
std::string gnuplot_quoted(const std::string& text);

struct PlotMarker {
    double time;
    std::string label;  // "l1 destroyed"
};

struct PlotSettings {
    std::string prefix;   // the script plots PREFIX.csv into PREFIX.png
    std::string netlist;  // recorded in the script: a full path or kBuiltInNetlist
    std::string title;
    double start = 0, stop = 0;  // the time axis; none when stop is not after start
    std::vector<PlotMarker> markers;
};

// A time axis unit for times up to `stop`: its name and its factor from
// seconds (ms: 1e3).
struct TimeUnit {
    const char* name;
    double factor;
};
TimeUnit time_unit(double stop);

// The columns of PREFIX.csv and the range of values each one holds.
struct WrittenColumns {
    const std::vector<Column>& columns;
    const std::vector<double>& lows;
    const std::vector<double>& highs;
};

// Writes the script to `path`; it reads PREFIX.csv and plots the `plotted`
// columns.
void write_plot_script(const std::string& path, const PlotSettings& settings,
                       const WrittenColumns& written, const std::vector<Column>& plotted);

}  // namespace ref
