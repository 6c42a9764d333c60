// The files of one run are written under partial names (PREFIX.csv.partial,
// ...) and take their own names together when the run ends, so that the
// folder never holds a mix of two runs: a run that stopped early leaves its
// files complete up to its last accepted point, one that wrote no point
// leaves none. Each set records the netlist it came from, so that a run of
// another netlist with the same name says that it replaces them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ref {

// A file of the set while it is being written, and the name it takes.
std::string partial_path(const std::string& path);

// The netlist that made the files at prefix (from their plot script), when
// they exist.
std::optional<std::string> files_owner(const std::string& prefix);

// Gives the partial files of these extensions (".csv", ...) their own names,
// replacing the files of an earlier run, and removes that run's files of the
// other extensions (`stale`, e.g. its ".png", made from the files replaced).
void publish_run_files(const std::string& prefix, const std::vector<std::string>& extensions,
                       const std::vector<std::string>& stale);

// Removes the partial files; returns the names of the earlier run's files
// of these extensions that it removed too.
std::vector<std::string> remove_run_files(const std::string& prefix,
                                          const std::vector<std::string>& extensions);

// The absolute form of a path, as the plot script records it.
std::string full_path(const std::string& path);

}  // namespace ref
