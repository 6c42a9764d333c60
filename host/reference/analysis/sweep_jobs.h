// A sweep's points as jobs: one standalone netlist per point in a folder,
// and a manifest that names them, so that any batch engine can run each as
// `wexlon_sim.exe -o DIR/STEM DIR/STEM.cir`; and the local engine, which
// runs them as parallel processes of this program.
#pragma once

#include <string>
#include <vector>

#include "analysis/sweep.h"

namespace ref {

inline constexpr const char* kManifestName = "manifest.tsv";

struct SweepJob {
    std::size_t point = 0;  // from 1
    std::string stem;       // "NAME-K": DIR/STEM.cir, and its outputs DIR/STEM.*
    double value = 0;
};

struct SweepManifest {
    std::string netlist;  // the full path of the swept netlist
    std::string title;
    std::string prefix;  // the name of the netlist without its extension
    std::string parameter;
    std::vector<std::string> options;  // passed to every point's run
    std::vector<SweepJob> jobs;
};

// Writes DIR/STEM.cir for every point, DIR/manifest.tsv and DIR/stems.txt
// (one stem a line, for a job array's index); the folder is made when
// missing. Throws std::runtime_error when a file cannot be written.
SweepManifest emit_sweep_jobs(const std::string& dir, std::string_view text,
                              const std::string& netlist, const std::string& title,
                              const AnalysisCard& card, const Sweep& sweep,
                              const std::vector<std::string>& options);

// Reads DIR/manifest.tsv; std::runtime_error says why it cannot.
SweepManifest read_manifest(const std::string& dir);

// Runs every job of the manifest as `this program [options] -o DIR/STEM
// DIR/STEM.cir`, at most `jobs` at once, each with its output in
// DIR/STEM.log; returns each job's exit status in the manifest's order.
std::vector<int> run_sweep_jobs(const std::string& dir, const SweepManifest& manifest, int jobs);

// The processors of this machine.
int processor_count();

}  // namespace ref
