// What a run leaves behind: a CSV of every node voltage and device current
// over time, written as the run goes, and a gnuplot script that plots the
// chosen traces into a PNG beside it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "circuit.h"
#include "netlist.h"

namespace ref {

struct Column {
    std::string title;  // v(node) or i(device)
    bool current;
    int index;  // node or device
};

std::vector<Column> all_columns(const Circuit& circuit);

// The columns of the plot: the netlist's .plot traces, or every voltage on
// a netlist node. Throws NetlistError for a trace that names nothing.
std::vector<Column> plot_columns(const Circuit& circuit, const Netlist& netlist);

class CsvWriter {
public:
    CsvWriter(const std::string& path, const std::vector<Column>& columns);
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;
    void row(double t, const std::vector<double>& values);

private:
    std::FILE* file_;
    std::string line_;
};

// Writes prefix.gp, which plots the columns of prefix.csv into prefix.png
// when gnuplot runs it in the files' folder.
void write_plot_script(const std::string& prefix, const std::vector<Column>& all,
                       const std::vector<Column>& plotted, const std::string& title);

}  // namespace ref
