/*
 * Turns a .step line into a list of parameter values and writes the netlist for each of them.
 * read_sweep walks the words of the card, works out the values and checks that the netlist's text
 * defines the parameter; a fault ends it with a NetlistError at the word concerned. point_netlist
 * then goes through the same text line by line, so it needs the card and the text that read_sweep
 * was given. Both split the text with physical_lines, whose order gives the line numbers that the
 * card's place refers to.
 */
#include "analysis/sweep.h"

#include <cmath>
#include <cstdio>

#include "netlist/netlist_text.h"
#include "netlist/numbers.h"

namespace ref {

namespace {

// Bounds the memory for the values and the number of runs that one .step line can ask for.
constexpr std::size_t kMostPoints = 100000;

// The views point into text, which must outlive them. Blank lines are kept, so index + 1 is the
// line number, and a final line break adds no empty line: "a\n\nb\n" gives "a", "" and "b". A
// carriage return stays at the end of its line.
std::vector<std::string_view> physical_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Trimming first also drops a carriage return, so ".end\r" compares equal to ".end".
std::string first_word(std::string_view line) {
    line = trimmed(line);
    return lower(line.substr(0, line.find_first_of(" \t")));
}

// Whether a .param line of the text (or its continuation) assigns `name`.
bool text_defines(std::string_view text, const std::string& name) {
    // Carries over to continuation lines: a line with + belongs to whatever the line before it
    // was.
    bool in_param = false;
    for (std::string_view line : physical_lines(text)) {
        const std::string head = first_word(line);
        if (head.starts_with('+')) {
            if (!in_param) continue;
        } else {
            in_param = head == ".param";
            if (!in_param) continue;
        }
        const std::string l = lower(line);
        // Looks at each occurrence, since the name may also be part of another word. For r in
        // ".param rload=5 r=2", the r inside .param has a letter before it, the one in rload has
        // no = after it, and the last one matches.
        for (std::size_t at = l.find(name); at != std::string::npos; at = l.find(name, at + 1)) {
            const bool starts = at == 0 || l[at - 1] == ' ' || l[at - 1] == '\t' ||
                                l[at - 1] == ',' || l[at - 1] == '+';
            std::size_t after = at + name.size();
            while (after < l.size() && (l[after] == ' ' || l[after] == '\t')) ++after;
            if (starts && after < l.size() && l[after] == '=') return true;
        }
    }
    return false;
}

bool absolute(std::string_view path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// An .include or .lib line with its file's path made absolute.
std::string with_absolute_path(std::string_view line, const std::string& folder) {
    const std::size_t head = line.find_first_not_of(" \t");
    const std::size_t blank = line.find_first_of(" \t", head);
    if (blank == std::string_view::npos) return std::string(line);
    std::size_t from = line.find_first_not_of(" \t", blank);
    if (from == std::string_view::npos) return std::string(line);
    std::size_t to;
    const char quote = line[from] == '"' || line[from] == '\'' ? line[from] : 0;
    if (quote) {
        // Past the opening quote, so that the quotes already there are copied with the text on
        // either side of the path.
        ++from;
        to = line.find(quote, from);
        if (to == std::string_view::npos) return std::string(line);
    } else {
        to = line.find_first_of(" \t\r", from);
        if (to == std::string_view::npos) to = line.size();
    }
    const std::string_view path = line.substr(from, to - from);
    if (absolute(path) || folder.empty()) return std::string(line);
    const std::string full = folder + "/" + std::string(path);
    std::string out(line.substr(0, from));
    // Quotes are added because the folder may contain blanks, which would otherwise end the path
    // early.
    if (!quote) out += '"';
    out += full;
    if (!quote) out += '"';
    // Keeps what follows the path, such as the section name of a .lib line.
    out += line.substr(to);
    return out;
}

// 17 significant digits are enough for a double to be read back unchanged.
std::string exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

Sweep read_sweep(const AnalysisCard& card, std::string_view text) {
    const auto& w = card.words;
    std::size_t at = 0;
    // Does not return. The error is placed at word `at`, or at the card once the words have run
    // out, so `at` is set to the word to blame before some of the calls.
    const auto fail = [&](const std::string& what) -> void {
        const Place p = at < w.size() ? w[at].place : card.place;
        throw NetlistError(p, ".step: " + what);
    };
    const auto word = [&](std::size_t i) { return i < w.size() ? lower(w[i].text) : ""; };
    std::string form = "lin";
    if (word(at) == "lin" || word(at) == "dec" || word(at) == "oct") form = word(at++);
    if (word(at) != "param")
        fail("\"" + (at < w.size() ? w[at].text : std::string()) +
             "\": only a parameter is swept here: .step [lin|dec|oct] param NAME start stop "
             "step, or .step param NAME list v1 v2 ... (a source's value is a .param too: "
             "V1 1 0 {vin})");
    ++at;
    Sweep sweep;
    if (at >= w.size()) fail("the parameter's name is missing");
    sweep.parameter = lower(w[at].text);
    // Kept so that later errors can point back at the name or at the start value.
    const std::size_t name_at = at++;
    const auto number = [&](const char* what) {
        if (at >= w.size()) fail(std::string(what) + " is missing");
        const auto v = parse_spice_number(w[at].text);
        if (!v) fail(std::string(what) + ": \"" + w[at].text + "\" is not a number");
        ++at;
        return *v;
    };
    if (word(at) == "list") {
        // An explicit lin passes too, as it cannot be told from the default.
        if (form != "lin") fail("a list takes no " + form);
        ++at;
        if (at >= w.size()) fail("the list has no values: the sweep is empty");
        while (at < w.size()) sweep.values.push_back(number("a value of the list"));
    } else {
        const double start = number("the start value");
        const double stop = number("the stop value");
        const double by = number(form == "lin" ? "the increment" : "the points per interval");
        if (at < w.size()) fail("\"" + w[at].text + "\" is not read here");
        // All words are read by now; errors about the range point at the start value.
        at = name_at + 1;
        if (form == "lin") {
            if (by == 0) fail("an increment of 0 never reaches the stop value");
            // A falling sweep is fine with a negative increment: 5 to 1 by -1 gives a product of
            // 4. Equal start and stop give one point.
            if ((stop - start) * by < 0)
                fail("the increment leads away from the stop value: the sweep is empty");
            // The small margins make up for rounding: 0 to 0.3 by 0.1 divides to just under 3,
            // which floor alone would cut to 2. With them it is 3, plus 1 for the start value: 4
            // points.
            const double count = std::floor((stop - start) / by * (1 + 1e-12) + 1e-9) + 1;
            // Tested while still a double, since a huge count would not fit the integer in the
            // loop.
            if (count > kMostPoints) fail("more than 100000 points");
            for (long long k = 0; k < static_cast<long long>(count); ++k)
                sweep.values.push_back(start + static_cast<double>(k) * by);
        } else {
            // The logarithm below needs a positive ratio; written with ! so that a NaN is refused
            // as well.
            if (!(start > 0) || !(stop > 0))
                fail(form + ": the start and stop values must be above 0");
            if (by < 1 || by != std::floor(by))
                fail(form + ": the points per " + (form == "dec" ? "decade" : "octave") +
                     " must be a whole number from 1");
            if (stop < start) fail("the stop value is below the start value: the sweep is empty");
            const double base = form == "dec" ? 10 : 2;
            // The number of decades or octaves times the points in each, plus the start: dec from
            // 1 to 1000 with 10 points gives 3 * 10 + 1 = 31.
            const double count =
                std::floor(std::log(stop / start) / std::log(base) * by * (1 + 1e-12) + 1e-9) + 1;
            if (count > kMostPoints) fail("more than 100000 points");
            for (long long k = 0; k < static_cast<long long>(count); ++k)
                sweep.values.push_back(start * std::pow(base, static_cast<double>(k) / by));
        }
    }
    // Catches long lists, which have no count worked out beforehand.
    if (sweep.values.size() > kMostPoints) fail("more than 100000 points");
    if (!text_defines(text, sweep.parameter)) {
        at = name_at;
        fail(sweep.parameter + " is not a .param of the netlist: write .param " + sweep.parameter +
             "=... for the value of a run without the sweep");
    }
    return sweep;
}

std::string point_label(const Sweep& sweep, std::size_t point) {
    // Six digits are for reading only; the run itself gets the value from exact().
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", sweep.values[point]);
    return sweep.parameter + " = " + text;
}

std::string point_netlist(std::string_view text, const AnalysisCard& card, const Sweep& sweep,
                          std::size_t point, const std::string& folder) {
    const std::vector<std::string_view> lines = physical_lines(text);
    std::string out;
    const std::string param = ".param " + sweep.parameter + "=" + exact(sweep.values[point]) +
                              " ; the point's value, replacing the netlist's\n";
    bool placed = false, in_step = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Output lines end in a plain line break whatever the input used.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string head = first_word(line);
        const int number = static_cast<int>(i) + 1;
        // The first line is the title, so it is not looked at as a command; the label tells the
        // points' results apart.
        if (i == 0) {
            out += std::string(line) + " (" + point_label(sweep, point) + ")\n";
            continue;
        }
        // Holds from the .step line through its continuation lines, so that no + line is left to
        // attach itself to the card before.
        in_step = number == card.place.line || (in_step && head.starts_with('+'));
        if (in_step) {
            out += "* " + std::string(line) + "\n";
        } else if (!placed && head == ".end") {
            // Placed ahead of .end, so that it is still part of the netlist yet comes after the
            // other definitions.
            out += param + std::string(line) + "\n";
            placed = true;
        } else if (head == ".include" || head == ".inc" || head == ".lib") {
            out += with_absolute_path(line, folder) + "\n";
        } else {
            out += std::string(line) + "\n";
        }
    }
    // Without an .end line the definition simply goes last.
    if (!placed) out += param;
    return out;
}

}  // namespace ref
