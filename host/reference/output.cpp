#include "output.h"

#include <charconv>
#include <stdexcept>

namespace ref {

namespace {

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A gnuplot string in single quotes, where a quote is written twice: names
// and the title come from the netlist and must stay text in the script.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\n' || c == '\r') continue;
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace

std::vector<Column> all_columns(const Circuit& circuit) {
    std::vector<Column> columns;
    for (int n = 1; n < static_cast<int>(circuit.nodes.size()); ++n)
        columns.push_back({"v(" + circuit.nodes[n] + ")", false, n});
    for (int d = 0; d < static_cast<int>(circuit.devices.size()); ++d)
        columns.push_back({"i(" + circuit.devices[d].name + ")", true, d});
    return columns;
}

std::vector<Column> plot_columns(const Circuit& circuit, const Netlist& netlist) {
    std::vector<Column> columns;
    for (const PlotTrace& p : netlist.plots) {
        const int index = p.current ? circuit.find_device(p.target) : circuit.find_node(p.target);
        if (index < 0 || (!p.current && index == 0))
            throw NetlistError(
                p.line, ".plot: " + std::string(p.current ? "no element" : "no node") + " \"" +
                            p.target + "\" in the circuit");
        columns.push_back(
            {std::string(p.current ? "i(" : "v(") + p.target + ")", p.current, index});
    }
    if (columns.empty())
        for (const Entry& e : netlist.entries)
            for (const auto& node : e.nodes) {
                const int n = circuit.find_node(node);
                bool seen = n == 0;
                for (const Column& c : columns) seen = seen || c.index == n;
                if (!seen) columns.push_back({"v(" + node + ")", false, n});
            }
    return columns;
}

CsvWriter::CsvWriter(const std::string& path, const std::vector<Column>& columns)
    : file_(std::fopen(path.c_str(), "w")) {
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path);
    std::fputs("time", file_);
    for (const Column& c : columns) std::fprintf(file_, ",%s", c.title.c_str());
    std::fputc('\n', file_);
}

CsvWriter::~CsvWriter() { std::fclose(file_); }

void CsvWriter::row(double t, const std::vector<double>& values) {
    // "%.12g" without the format parser: one row is written at every step.
    line_.clear();
    const auto put = [&](double v) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 12);
        line_.append(text, end.ptr);
    };
    put(t);
    for (double v : values) {
        line_.push_back(',');
        put(v);
    }
    line_.push_back('\n');
    std::fwrite(line_.data(), 1, line_.size(), file_);
}

void write_plot_script(const std::string& prefix, const std::vector<Column>& all,
                       const std::vector<Column>& plotted, const std::string& title) {
    const std::string path = prefix + ".gp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    std::string base = base_name(prefix);
    std::erase_if(base, [](char c) { return c == '\n' || c == '\r'; });
    bool currents = false, voltages = false;
    for (const Column& c : plotted) (c.current ? currents : voltages) = true;
    std::fprintf(f,
                 "# Plots %s.csv into %s.png: gnuplot %s.gp (in this folder)\n"
                 "set datafile separator ','\n"
                 "set terminal pngcairo size 1200,700 noenhanced\n"
                 "set output %s\n"
                 "set title %s\n"
                 "set xlabel 'time (s)'\n"
                 "set grid\n"
                 "set key outside right top\n",
                 base.c_str(), base.c_str(), base.c_str(), quoted(base + ".png").c_str(),
                 quoted(title).c_str());
    // Currents on their own axis when voltages share the plot.
    const bool second_axis = currents && voltages;
    std::fprintf(f, "set ylabel '%s'\n", voltages ? "voltage (V)" : "current (A)");
    if (second_axis) std::fputs("set y2label 'current (A)'\nset y2tics\nset ytics nomirror\n", f);
    std::fputs("plot", f);
    for (std::size_t k = 0; k < plotted.size(); ++k) {
        std::size_t column = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].current == plotted[k].current && all[i].index == plotted[k].index)
                column = i + 2;
        std::fprintf(f, "%s %s using 1:%zu with lines title %s%s", k ? ", \\\n    " : " ",
                     quoted(base + ".csv").c_str(), column, quoted(plotted[k].title).c_str(),
                     second_axis && plotted[k].current ? " axes x1y2" : "");
    }
    std::fputc('\n', f);
    std::fclose(f);
}

}  // namespace ref
