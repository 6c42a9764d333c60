// The files of a sweep, folded from its points' runs: PREFIX.raw with every
// point's plots in point order (each titled with the point's value),
// PREFIX-K.csv for point K, PREFIX.meas as one table (a header row naming
// the parameter and each measurement, a row per point) and PREFIX.gp, the
// plot of every point's traces overlaid and labelled with its value.
#pragma once

#include <string>
#include <vector>

#include "analysis/sweep_jobs.h"

namespace ref {

// Reads DIR/STEM.raw, .csv, .meas and .gp of every point and writes the
// sweep's files at prefix, all of them or none: std::runtime_error names
// the points whose runs left no results. Returns the names written.
std::vector<std::string> merge_sweep(const std::string& dir, const SweepManifest& manifest,
                                     const std::string& prefix);

// The text of PREFIX.meas, for printing.
std::string read_text_file(const std::string& path);

}  // namespace ref
