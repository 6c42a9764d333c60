// The files of the small-signal analysis: the raw file's plot "AC Analysis"
// (complex vectors, frequency first, as ngspice writes it), a CSV of every
// vector's magnitude and phase, and a gnuplot script of their Bode plot.
#pragma once

#include <string>
#include <vector>

#include "analysis/ac.h"
#include "output/output.h"

namespace ref {

// The plot "AC Analysis" of a raw file.
std::string ac_raw_plot(const AcResult& result, const std::vector<AcVector>& vectors,
                        const std::string& title, RawFormat format);

// frequency (Hz), then |vector| and its phase in degrees for every vector,
// then each .print ac trace of a part (vdb(out), vp(out) in degrees, ...).
void write_ac_csv(const std::string& path, const AcResult& result,
                  const std::vector<AcVector>& vectors, const std::vector<AcTrace>& traces);

struct BodeSettings {
    std::string prefix;   // the script plots PREFIX.csv into PREFIX.png
    std::string netlist;  // recorded in the script: a full path or kBuiltInNetlist
    std::string title;
    double start = 0, stop = 0;  // Hz
};

// The Bode plot of the CSV's vectors: magnitude in dB above, phase in
// degrees below, over a logarithmic frequency axis.
void write_bode_script(const std::string& path, const BodeSettings& settings,
                       const std::vector<AcVector>& vectors);

}  // namespace ref
