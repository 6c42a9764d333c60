#include "output/sweep_files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "output/plot_script.h"
#include "output/run_files.h"

namespace ref {

namespace {

std::optional<std::string> read_optional(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string base_name(const std::string& prefix) {
    const auto slash = prefix.find_last_of("/\\");
    return slash == std::string::npos ? prefix : prefix.substr(slash + 1);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a text file of Windows
        lines.push_back(line);
    }
    return lines;
}

std::string value_text(double v, const char* format = "%.9g") {
    char text[40];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A point's .meas lines: each measurement's name and its value, or
// "failed" when it was not taken.
std::vector<std::pair<std::string, std::string>> measurements(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : lines_of(text)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, line.find_first_of(" =")), value;
        std::istringstream rest(line.substr(equals + 1));
        rest >> value;
        out.emplace_back(name, value == "failed:" ? "failed" : value);
    }
    return out;
}

std::string meas_table(const SweepManifest& m, const std::vector<std::string>& texts) {
    std::vector<std::string> names;
    std::vector<std::map<std::string, std::string>> rows;
    for (const std::string& text : texts) {
        rows.emplace_back();
        for (const auto& [name, value] : measurements(text)) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            rows.back()[name] = value;
        }
    }
    std::string out = m.parameter;
    for (const std::string& n : names) out += "\t" + n;
    out += "\n";
    for (std::size_t k = 0; k < rows.size(); ++k) {
        out += value_text(m.jobs[k].value);
        for (const std::string& n : names) {
            const auto it = rows[k].find(n);
            out += "\t" + (it == rows[k].end() ? std::string("failed") : it->second);
        }
        out += "\n";
    }
    return out;
}

// The first point's plot script turned into the sweep's: every trace of
// every point, a colour per point, a dash pattern per trace, each labelled
// with the point's value.
std::string overlay_script(const std::string& first, const SweepManifest& m,
                           const std::string& prefix) {
    const std::string base = base_name(prefix);
    const std::string point_csv = gnuplot_quoted(m.jobs[0].stem + ".csv");
    const std::string title = m.title + " (.step param " + m.parameter + ")";
    std::string out;
    std::vector<std::string> entries;
    const auto flush = [&] {
        std::string plot = "plot";
        bool any = false;
        for (std::size_t k = 0; k < m.jobs.size(); ++k)
            for (std::size_t j = 0; j < entries.size(); ++j) {
                std::string e = entries[j];
                const auto csv = e.find(point_csv);
                if (csv != std::string::npos)
                    e.replace(csv, point_csv.size(),
                              gnuplot_quoted(base + "-" + std::to_string(k + 1) + ".csv"));
                const auto lines = e.find("with lines");
                if (lines != std::string::npos)
                    e.insert(lines + 10,
                             " lc " + std::to_string(k + 1) + " dt " + std::to_string(j % 5 + 1));
                const auto t = e.rfind(" title '");
                if (t != std::string::npos && e.back() == '\'') {
                    e.pop_back();
                    e += ", " + m.parameter + " = " + value_text(m.jobs[k].value, "%.6g") + "'";
                }
                plot += std::string(any ? ", \\\n    " : " ") + e;
                any = true;
            }
        out += plot + "\n";
        entries.clear();
    };
    bool in_plot = false;
    for (const std::string& line : lines_of(first)) {
        std::string l = line;
        const bool continued = l.size() >= 3 && l.ends_with(", \\");
        if (in_plot || l.starts_with("plot ")) {
            std::string e = in_plot ? l.substr(l.find_first_not_of(' ')) : l.substr(5);
            if (continued) e.resize(e.size() - 3);
            entries.push_back(e);
            in_plot = continued;
            if (!in_plot) flush();
            continue;
        }
        if (l.starts_with("# Plots ")) {
            l = "# Plots " + base + "-1.csv to " + base + "-" + std::to_string(m.jobs.size()) +
                ".csv into " + base + ".png: gnuplot " + base + ".gp (in this folder)";
        } else if (l.starts_with(kNetlistMark)) {
            l = kNetlistMark + m.netlist;
        } else if (l.starts_with("set output ")) {
            l = "set output " + gnuplot_quoted(base + ".png");
        } else if (l.starts_with("set arrow ") || l.starts_with("set label ")) {
            continue;  // one point's destructions
        } else if (l.starts_with("set yrange ")) {
            l = "set autoscale y";
        } else if (l.starts_with("set title ")) {
            l = "set title " + gnuplot_quoted(title);
        } else if (l.starts_with("set multiplot ")) {
            l = "set multiplot layout 2,1 title " + gnuplot_quoted(title);
        }
        out += l + "\n";
    }
    return out;
}

}  // namespace

std::string read_text_file(const std::string& path) { return read_optional(path).value_or(""); }

std::vector<std::string> merge_sweep(const std::string& dir, const SweepManifest& m,
                                     const std::string& prefix) {
    std::string raw, missing;
    std::vector<std::string> meas_texts, csvs;
    bool any_meas = false;
    for (const SweepJob& job : m.jobs) {
        const std::string base = dir + "/" + job.stem;
        const auto plots = read_optional(base + ".raw");
        if (!plots) {
            missing +=
                (missing.empty() ? "" : ", ") + std::to_string(job.point) + " (" + base + ".raw)";
            continue;
        }
        raw += *plots;
        csvs.push_back(read_optional(base + ".csv").value_or(""));
        const auto meas = read_optional(base + ".meas");
        any_meas = any_meas || meas.has_value();
        meas_texts.push_back(meas.value_or(""));
    }
    if (!missing.empty())
        throw std::runtime_error("no results of point " + missing +
                                 ": its run failed or has not run; nothing merged");
    std::vector<std::string> written{".raw"};
    write_text(partial_path(prefix + ".raw"), raw);
    for (std::size_t k = 0; k < csvs.size(); ++k) {
        if (csvs[k].empty()) continue;
        const std::string e = "-" + std::to_string(k + 1) + ".csv";
        write_text(partial_path(prefix + e), csvs[k]);
        written.push_back(e);
    }
    if (any_meas) {
        write_text(partial_path(prefix + ".meas"), meas_table(m, meas_texts));
        written.push_back(".meas");
    }
    if (const auto gp = read_optional(dir + "/" + m.jobs[0].stem + ".gp")) {
        write_text(partial_path(prefix + ".gp"), overlay_script(*gp, m, prefix));
        written.push_back(".gp");
    }
    std::vector<std::string> stale{".png", ".csv"};
    if (!any_meas) stale.push_back(".meas");
    publish_run_files(prefix, written, stale);
    for (std::string& e : written) e = prefix + e;
    return written;
}

}  // namespace ref
