#include "netlist.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "numbers.h"

namespace ref {

NetlistError::NetlistError(int line, const std::string& what)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + what : what),
      line_(line) {}

int kind_pin_count(int kind) { return kind >= 3 ? 4 : 2; }

int kind_value_count(int kind) {
    static constexpr int kCounts[] = {3, 4, 4, 5, 5, 6, 6};
    return kCounts[kind];
}

std::vector<std::string> split_values(std::string_view values) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < values.size()) {
        const std::size_t end = values.find(';', start);
        if (end == std::string_view::npos) {
            out.emplace_back(values.substr(start));
            break;
        }
        out.emplace_back(values.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool is_ground(std::string_view node) { return node == "0" || node == "gnd"; }

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Line {
    int number;
    std::string text;
};

// Physical lines joined into logical ones, comments and blank lines dropped.
std::vector<Line> logical_lines(std::string_view text) {
    std::vector<Line> lines;
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '*') continue;
        line = line.substr(first);
        if (line[0] == '+') {
            if (lines.empty())
                throw NetlistError(number, "a continuation line \"+\" with no line before it");
            lines.back().text += " " + line.substr(1);
        } else {
            lines.push_back({number, line});
        }
        if (end == text.size()) break;
    }
    return lines;
}

// Splits at blanks; a double-quoted stretch keeps its blanks and loses its quotes.
std::vector<std::string> tokens_of(const Line& line) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false, any = false;
    for (char c : line.text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) tokens.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (quoted) throw NetlistError(line.number, "a double quote is not closed");
    if (any) tokens.push_back(current);
    return tokens;
}

double number_of(const Line& line, const std::string& what, const std::string& text) {
    const auto value = parse_spice_number(text);
    if (!value) throw NetlistError(line.number, what + ": \"" + text + "\" is not a number");
    return *value;
}

Waveform parse_source(const Line& line, const std::string& name,
                      const std::vector<std::string>& tokens) {
    std::string wave_text;
    for (std::size_t i = 3; i < tokens.size(); ++i) wave_text += (i > 3 ? " " : "") + tokens[i];
    const std::string low = lower(wave_text);
    Waveform wave;
    if (low.empty()) throw NetlistError(line.number, name + ": the source value is missing");
    const auto paren = low.find('(');
    if (paren == std::string::npos) {
        std::string value = low;
        if (value.rfind("dc", 0) == 0 && (value.size() == 2 || value[2] == ' ')) {
            value = value.substr(2);
            value.erase(0, value.find_first_not_of(' '));
        }
        if (value.empty()) throw NetlistError(line.number, name + ": DC needs a value");
        if (value.find(' ') != std::string::npos)
            throw NetlistError(line.number, name + ": \"" + wave_text + "\" is not one value");
        wave.p = {number_of(line, name, value)};
        return wave;
    }
    std::string function = low.substr(0, paren);
    function.erase(function.find_last_not_of(' ') + 1);
    const auto close = low.find(')', paren);
    if (close == std::string::npos)
        throw NetlistError(line.number, name + ": \"" + wave_text + "\" misses its closing \")\"");
    if (low.find_first_not_of(' ', close + 1) != std::string::npos)
        throw NetlistError(line.number, name + ": text after \")\" in \"" + wave_text + "\"");
    std::size_t most = 0, least = 0;
    if (function == "sin") {
        wave.shape = Waveform::Shape::Sin;
        least = 3;
        most = 6;
    } else if (function == "pulse") {
        wave.shape = Waveform::Shape::Pulse;
        least = 2;
        most = 7;
    } else {
        throw NetlistError(line.number,
                           name + ": unknown source \"" + function + "\" (DC, SIN or PULSE)");
    }
    std::string args = low.substr(paren + 1, close - paren - 1);
    std::replace(args.begin(), args.end(), ',', ' ');
    wave.p.clear();
    std::size_t pos = 0;
    while ((pos = args.find_first_not_of(' ', pos)) != std::string::npos) {
        const std::size_t end = std::min(args.find(' ', pos), args.size());
        wave.p.push_back(number_of(line, name, args.substr(pos, end - pos)));
        pos = end;
    }
    if (wave.p.size() < least || wave.p.size() > most)
        throw NetlistError(line.number, name + ": " + function + " takes " + std::to_string(least) +
                                            " to " + std::to_string(most) + " values, got " +
                                            std::to_string(wave.p.size()));
    return wave;
}

void parse_part(const Line& line, const std::vector<std::string>& tokens, Entry& entry) {
    entry.type = Entry::Type::Part;
    std::size_t i = 1;
    for (; i < tokens.size() && tokens[i].find('=') == std::string::npos; ++i)
        entry.nodes.push_back(lower(tokens[i]));
    bool has_values = false;
    for (; i < tokens.size(); ++i) {
        const auto eq = tokens[i].find('=');
        if (eq == std::string::npos)
            throw NetlistError(line.number, entry.name + ": \"" + tokens[i] +
                                                "\" after the options; nodes come first");
        const std::string key = lower(tokens[i].substr(0, eq));
        const std::string value = tokens[i].substr(eq + 1);
        if (key == "kind") {
            if (value.size() != 1 || value[0] < '0' || value[0] > '6')
                throw NetlistError(line.number, entry.name + ": kind=" + value +
                                                    " is not a component kind (0 to 6)");
            entry.kind = value[0] - '0';
        } else if (key == "values") {
            entry.values = value;
            has_values = true;
        } else if (key == "adjust") {
            entry.adjust = number_of(line, entry.name + " adjust", value);
        } else {
            throw NetlistError(line.number, entry.name + ": unknown option \"" + key +
                                                "\" (kind, values, adjust)");
        }
    }
    if (entry.kind < 0) throw NetlistError(line.number, entry.name + ": kind=K is missing");
    if (!has_values)
        throw NetlistError(line.number, entry.name +
                                            ": values=\"...\" is missing (the values as "
                                            "typed into the parameter sheet)");
    const int pins = kind_pin_count(entry.kind);
    if (static_cast<int>(entry.nodes.size()) != pins)
        throw NetlistError(line.number, entry.name + ": kind " + std::to_string(entry.kind) +
                                            " has " + std::to_string(pins) + " pins, got " +
                                            std::to_string(entry.nodes.size()) + " nodes");
    const auto values = split_values(entry.values);
    const int wanted = kind_value_count(entry.kind);
    if (static_cast<int>(values.size()) != wanted)
        throw NetlistError(line.number, entry.name + ": kind " + std::to_string(entry.kind) +
                                            " takes " + std::to_string(wanted) +
                                            " values separated by \";\", got " +
                                            std::to_string(values.size()));
}

Entry parse_element(const Line& line, const std::vector<std::string>& tokens) {
    Entry entry;
    entry.line = line.number;
    entry.name = lower(tokens[0]);
    const char letter = entry.name[0];
    if (letter == 'l') {
        parse_part(line, tokens, entry);
        return entry;
    }
    static constexpr struct {
        char letter;
        Entry::Type type;
        const char* what;
    } kTwoTerminals[] = {{'r', Entry::Type::Resistor, "resistor"},
                         {'c', Entry::Type::Capacitor, "capacitor"},
                         {'v', Entry::Type::VoltageSource, "voltage source"},
                         {'i', Entry::Type::CurrentSource, "current source"}};
    const auto* kind = std::find_if(std::begin(kTwoTerminals), std::end(kTwoTerminals),
                                    [&](const auto& k) { return k.letter == letter; });
    if (kind == std::end(kTwoTerminals))
        throw NetlistError(line.number, "\"" + tokens[0] +
                                            "\": unknown element (R, C, V, I or L for a part "
                                            "of the library)");
    entry.type = kind->type;
    if (tokens.size() < 4)
        throw NetlistError(line.number,
                           entry.name + ": a " + kind->what + " needs two nodes and a value");
    entry.nodes = {lower(tokens[1]), lower(tokens[2])};
    if (entry.type == Entry::Type::VoltageSource || entry.type == Entry::Type::CurrentSource) {
        entry.wave = parse_source(line, entry.name, tokens);
    } else {
        if (tokens.size() > 4)
            throw NetlistError(line.number, entry.name + ": one value expected after the nodes");
        entry.value = number_of(line, entry.name, tokens[3]);
        if (entry.type == Entry::Type::Resistor && entry.value == 0)
            throw NetlistError(line.number, entry.name + ": a resistance of 0 ohm");
        if (entry.type == Entry::Type::Capacitor && entry.value < 0)
            throw NetlistError(line.number, entry.name + ": a negative capacitance");
    }
    if (entry.nodes[0] == entry.nodes[1] ||
        (is_ground(entry.nodes[0]) && is_ground(entry.nodes[1])))
        throw NetlistError(line.number,
                           entry.name + ": both ends on node \"" + entry.nodes[0] + "\"");
    return entry;
}

void parse_plot(const Line& line, const std::vector<std::string>& tokens, Netlist& netlist) {
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string t = lower(tokens[i]);
        if (t.size() < 4 || (t[0] != 'v' && t[0] != 'i') || t[1] != '(' || t.back() != ')')
            throw NetlistError(line.number,
                               ".plot: \"" + tokens[i] + "\" is neither v(node) nor i(element)");
        netlist.plots.push_back({t[0] == 'i', t.substr(2, t.size() - 3), line.number});
    }
    if (tokens.size() < 2) throw NetlistError(line.number, ".plot names no trace");
}

// The options this host knows; a tolerance must be above 0.
constexpr const char* kOptions[] = {"reltol", "abstol", "vntol",  "trtol",
                                    "chgtol", "interp", "manager"};

void parse_options(const Line& line, const std::vector<std::string>& tokens, Netlist& netlist) {
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string t = lower(tokens[i]);
        const auto eq = t.find('=');
        const std::string name = t.substr(0, eq);
        if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions))
            throw NetlistError(line.number, ".options: unknown option \"" + tokens[i] +
                                                "\" (reltol, abstol, vntol, trtol, chgtol, "
                                                "interp, manager)");
        const double value =
            eq == std::string::npos ? 1.0 : number_of(line, ".options " + name, t.substr(eq + 1));
        if (name == "manager") {
            if (value < 0 || value > 65535 || value != static_cast<int>(value))
                throw NetlistError(line.number,
                                   ".options: manager must be a whole number 0 to 65535");
            netlist.manager_switch = static_cast<int>(value);
        } else if (name != "interp" && !(value > 0)) {
            throw NetlistError(line.number, ".options: " + name + " must be above 0");
        }
        netlist.options[name] = value;
    }
}

}  // namespace

Netlist parse_netlist(std::string_view text) {
    Netlist netlist;
    int tran_line = 0;
    std::set<std::string> names;
    bool grounded = false;
    for (const Line& line : logical_lines(text)) {
        const auto tokens = tokens_of(line);
        if (tokens.empty()) continue;
        const std::string head = lower(tokens[0]);
        if (head == ".end") break;
        if (head == ".tran") {
            if (tran_line != 0)
                throw NetlistError(line.number, "a second .tran line (the first is on line " +
                                                    std::to_string(tran_line) + ")");
            if (tokens.size() < 3 || tokens.size() > 5)
                throw NetlistError(line.number, ".tran takes a step and a stop time [start [max]]");
            static const char* kWhat[] = {"step", "stop", "start", "max"};
            std::vector<double> times;
            for (std::size_t i = 1; i < tokens.size(); ++i)
                times.push_back(number_of(line, std::string(".tran ") + kWhat[i - 1], tokens[i]));
            netlist.step = times[0];
            netlist.stop = times[1];
            netlist.start = times.size() > 2 ? times[2] : 0;
            netlist.max_step = times.size() > 3 ? times[3] : 0;
            if (netlist.step <= 0)
                throw NetlistError(line.number, ".tran: the step must be above 0");
            if (netlist.stop < netlist.step)
                throw NetlistError(line.number, ".tran: the stop time is shorter than one step");
            if (netlist.start < 0 || netlist.start >= netlist.stop)
                throw NetlistError(line.number, ".tran: the start lies outside 0 to the stop time");
            if (netlist.max_step < 0) throw NetlistError(line.number, ".tran: a negative max step");
            if (netlist.stop / netlist.step > 5e7)
                throw NetlistError(line.number, ".tran: more than 50 million steps");
            tran_line = line.number;
        } else if (head == ".plot") {
            parse_plot(line, tokens, netlist);
        } else if (head == ".options") {
            parse_options(line, tokens, netlist);
        } else if (head[0] == '.') {
            throw NetlistError(line.number, "unknown command \"" + tokens[0] +
                                                "\" (.tran, .plot, .options, .end)");
        } else {
            Entry entry = parse_element(line, tokens);
            if (!names.insert(entry.name).second)
                throw NetlistError(line.number, entry.name + ": the name is used twice");
            for (const auto& node : entry.nodes) grounded = grounded || is_ground(node);
            netlist.entries.push_back(std::move(entry));
        }
    }
    if (netlist.entries.empty()) throw NetlistError(0, "the netlist has no elements");
    if (tran_line == 0) throw NetlistError(0, "the netlist has no \".tran step stop\" line");
    if (!grounded) throw NetlistError(0, "no element connects to the ground node 0");
    for (auto& entry : netlist.entries) entry.wave.complete(netlist.step, netlist.stop);
    return netlist;
}

}  // namespace ref
