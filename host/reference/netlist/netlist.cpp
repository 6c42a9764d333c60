#include "netlist/netlist.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "circuit/circuit_checks.h"
#include "netlist/netlist_text.h"
#include "netlist/numbers.h"

namespace ref {

namespace {

std::string where_text(const Place& p) {
    if (p.line <= 0) return "";
    return "line " + std::to_string(p.line) +
           (p.column > 0 ? ", column " + std::to_string(p.column) : "") +
           (p.via.empty() ? "" : " (" + p.via.str() + ")") + ": ";
}

}  // namespace

NetlistError::NetlistError(int line, const std::string& what)
    : NetlistError(Place{"", line, 0}, what) {}

NetlistError::NetlistError(const Place& place, const std::string& what)
    : std::runtime_error(printable(where_text(place) + what)), place_(place), message_(what) {}

int kind_pin_count(int kind) { return kind >= 3 ? 4 : 2; }

int kind_value_count(int kind) {
    static constexpr int kCounts[] = {3, 4, 4, 5, 5, 6, 6};
    return kCounts[kind];
}

int kind_element_count(int kind) {
    static constexpr int kCounts[] = {1, 1, 1, 5, 5, 7, 7};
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

double Netlist::solver_step() const {
    if (max_step <= 0 || max_step >= step) return step;
    return step / std::ceil(step / max_step * (1 - 1e-12));
}

namespace {

using Kind = Token::Kind;

// The tokens of one logical line, read from the front.
class Cursor {
public:
    explicit Cursor(const LogicalLine& line) : line_(line) {}

    bool done() const { return at_ >= line_.tokens.size(); }
    const Token& peek(std::size_t ahead = 0) const {
        static const Token kNone;
        return at_ + ahead < line_.tokens.size() ? line_.tokens[at_ + ahead] : kNone;
    }
    bool peek_is(Kind kind, std::size_t ahead = 0) const {
        return at_ + ahead < line_.tokens.size() && peek(ahead).is(kind);
    }
    // The next word in lower case, when it is `word`: taken.
    bool take_word(std::string_view word) {
        if (!peek_is(Kind::Word) || lower(peek().text) != word) return false;
        ++at_;
        return true;
    }
    bool take(Kind kind) {
        if (!peek_is(kind)) return false;
        ++at_;
        return true;
    }
    // The place of the next token, or just after the line's end.
    Place here() const {
        if (!done()) return peek().place;
        const Token& last = line_.tokens.back();
        Place p = last.place;
        p.column += static_cast<int>(last.text.size()) + (last.is(Kind::Quoted) ? 2 : 0);
        return p;
    }
    [[noreturn]] void fail(const std::string& what) const { throw NetlistError(here(), what); }

    const Token& word(const std::string& what) {
        if (!peek_is(Kind::Word)) fail(what + " is missing");
        return line_.tokens[at_++];
    }
    std::string name(const std::string& what) { return lower(word(what).text); }
    double number(const std::string& what) {
        if (done() || !peek_is(Kind::Word)) fail(what + " is missing");
        const Token& t = peek();
        const auto value = parse_spice_number(t.text);
        if (!value) fail(what + ": \"" + t.text + "\" is not a number");
        ++at_;
        return *value;
    }
    void expect(Kind kind, const std::string& what) {
        if (!take(kind)) fail(what);
    }
    void end(const std::string& what) {
        if (!done()) fail(what + ": \"" + peek().text + "\" is not read here");
    }
    const LogicalLine& line() const { return line_; }

private:
    const LogicalLine& line_;
    std::size_t at_ = 0;
};

// "(" numbers ")" after a source function's name.
std::vector<double> arguments(Cursor& c, const std::string& what) {
    c.expect(Kind::Open, what + ": \"(\" is missing after the function's name");
    std::vector<double> values;
    while (!c.take(Kind::Close)) {
        if (c.done()) c.fail(what + ": the closing \")\" is missing");
        values.push_back(c.number(what));
    }
    return values;
}

// The source value of V and I: [[DC] v] [AC m [p]] [function(...)].
Waveform parse_source(Cursor& c, const std::string& name) {
    Waveform wave;
    bool dc = false, function = false, ac = false;
    if (c.done()) c.fail(name + ": the source value is missing");
    while (!c.done()) {
        const Place at = c.here();
        if (c.peek_is(Kind::Word) && parse_spice_number(c.peek().text) && !dc && !function) {
            wave.p = {c.number(name)};
            dc = true;
            continue;
        }
        const std::string word = c.peek_is(Kind::Word) ? lower(c.peek().text) : "";
        if (word == "dc" && !dc) {
            c.take_word("dc");
            const double v = c.number(name + ": the DC value");
            if (!function) wave.p = {v};
            dc = true;
        } else if (word == "ac" && !ac) {
            // An AC magnitude and phase play no part in a transient.
            c.take_word("ac");
            if (c.peek_is(Kind::Word) && parse_spice_number(c.peek().text)) c.number(name);
            if (c.peek_is(Kind::Word) && parse_spice_number(c.peek().text)) c.number(name);
            ac = true;
        } else if (!function &&
                   (word == "sin" || word == "pulse" || word == "pwl" || word == "exp")) {
            c.take_word(word);
            Waveform f;
            std::size_t least = 2, most = 7;
            if (word == "sin") {
                f.shape = Waveform::Shape::Sin;
                most = 6;
            } else if (word == "pulse") {
                f.shape = Waveform::Shape::Pulse;
            } else if (word == "exp") {
                f.shape = Waveform::Shape::Exp;
                most = 6;
            } else {
                f.shape = Waveform::Shape::Pwl;
                most = 1'000'000'000;
            }
            f.p = arguments(c, name + " " + word);
            if (f.p.size() < least || f.p.size() > most)
                throw NetlistError(
                    at, name + ": " + word + " takes " + std::to_string(least) +
                            (f.shape == Waveform::Shape::Pwl ? " or more"
                                                             : " to " + std::to_string(most)) +
                            " values, got " + std::to_string(f.p.size()));
            if (f.shape == Waveform::Shape::Pwl) {
                if (f.p.size() % 2 != 0)
                    throw NetlistError(at, name + ": pwl takes pairs of time and value, got " +
                                               std::to_string(f.p.size()) + " numbers");
                for (std::size_t k = 2; k < f.p.size(); k += 2)
                    if (f.p[k] < f.p[k - 2])
                        throw NetlistError(at, name + ": pwl time " + std::to_string(k / 2 + 1) +
                                                   " is before the one ahead of it");
                if (c.peek_is(Kind::Word) && c.peek_is(Kind::Equals, 1))
                    c.fail(name + ": pwl's options (r=, td=) are not read");
            }
            wave = f;
            function = true;
        } else if (word == "sffm" || word == "am" || word == "trnoise" || word == "trrandom") {
            c.fail(name + ": the source function \"" + word +
                   "\" is not read (DC, AC, SIN, PULSE, PWL, EXP)");
        } else if (!word.empty() && c.peek_is(Kind::Open, 1)) {
            c.fail(name + ": unknown source function \"" + word + "\" (SIN, PULSE, PWL, EXP)");
        } else {
            c.fail(name + ": \"" + c.peek().text +
                   "\" is not read in a source (DC, AC, SIN, PULSE, "
                   "PWL, EXP)");
        }
    }
    return wave;
}

// [IC=value] after the value of a capacitor or an inductor.
void parse_initial(Cursor& c, Entry& entry) {
    if (c.take_word("ic")) {
        c.expect(Kind::Equals, entry.name + ": \"=\" is missing after IC");
        entry.ic = c.number(entry.name + " IC");
    }
    c.end(entry.name);
}

bool is_part(const LogicalLine& line) {
    for (std::size_t i = 0; i + 1 < line.tokens.size(); ++i) {
        const std::string key = lower(line.tokens[i].text);
        if (line.tokens[i + 1].is(Kind::Equals) &&
            (key == "kind" || key == "values" || key == "adjust"))
            return true;
    }
    return false;
}

void parse_part(Cursor& c, Entry& entry) {
    entry.type = Entry::Type::Part;
    while (c.peek_is(Kind::Word) && !c.peek_is(Kind::Equals, 1))
        entry.nodes.push_back(c.name("a node"));
    bool has_values = false;
    Place values_place;
    while (!c.done()) {
        const Place at = c.here();
        if (!c.peek_is(Kind::Word) || !c.peek_is(Kind::Equals, 1))
            c.fail(entry.name + ": \"" + c.peek().text + "\" after the options; nodes come first");
        const std::string key = c.name("an option");
        c.take(Kind::Equals);
        if (c.done()) c.fail(entry.name + ": " + key + "= has no value");
        const Token& value = c.peek();
        if (key == "kind") {
            if (value.text.size() != 1 || value.text[0] < '0' || value.text[0] > '6')
                c.fail(entry.name + ": kind=" + value.text + " is not a component kind (0 to 6)");
            entry.kind = value.text[0] - '0';
            c.take(value.kind);
        } else if (key == "values") {
            entry.values = value.text;
            values_place = value.place;
            has_values = true;
            c.take(value.kind);
        } else if (key == "adjust") {
            entry.adjust = c.number(entry.name + " adjust");
        } else {
            throw NetlistError(
                at, entry.name + ": unknown option \"" + key + "\" (kind, values, adjust)");
        }
    }
    if (entry.kind < 0) c.fail(entry.name + ": kind=K is missing");
    if (!has_values)
        c.fail(entry.name +
               ": values=\"...\" is missing (the values as typed into the "
               "parameter sheet)");
    const int pins = kind_pin_count(entry.kind);
    if (static_cast<int>(entry.nodes.size()) != pins)
        throw NetlistError(entry.place, entry.name + ": kind " + std::to_string(entry.kind) +
                                            " has " + std::to_string(pins) + " pins, got " +
                                            std::to_string(entry.nodes.size()) + " nodes");
    const auto values = split_values(entry.values);
    const int wanted = kind_value_count(entry.kind);
    if (static_cast<int>(values.size()) != wanted)
        throw NetlistError(values_place, entry.name + ": kind " + std::to_string(entry.kind) +
                                             " takes " + std::to_string(wanted) +
                                             " values separated by \";\", got " +
                                             std::to_string(values.size()));
}

struct ElementForm {
    char letter;
    Entry::Type type;
    const char* what;
};

constexpr ElementForm kForms[] = {
    {'r', Entry::Type::Resistor, "resistor"},
    {'c', Entry::Type::Capacitor, "capacitor"},
    {'l', Entry::Type::Inductor, "inductor"},
    {'k', Entry::Type::Coupling, "coupling"},
    {'v', Entry::Type::VoltageSource, "voltage source"},
    {'i', Entry::Type::CurrentSource, "current source"},
    {'e', Entry::Type::VoltageControlledVoltage, "voltage-controlled voltage source"},
    {'g', Entry::Type::VoltageControlledCurrent, "voltage-controlled current source"},
    {'f', Entry::Type::CurrentControlledCurrent, "current-controlled current source"},
    {'h', Entry::Type::CurrentControlledVoltage, "current-controlled voltage source"},
};

Entry parse_element(const LogicalLine& line) {
    Cursor c(line);
    Entry entry;
    entry.place = line.place;
    entry.line = line.place.line;
    const Token& head = c.word("the element's name");
    entry.name = lower(head.text);
    const char letter = element_letter(entry.name);
    if (letter == 'l' && is_part(line)) {
        parse_part(c, entry);
        return entry;
    }
    const auto* form = std::find_if(std::begin(kForms), std::end(kForms),
                                    [&](const auto& f) { return f.letter == letter; });
    if (form == std::end(kForms))
        throw NetlistError(head.place, "\"" + head.text +
                                           "\": this element is not read (R, C, L, K, V, I, E, "
                                           "F, G, H, or L with kind= for a part of the library)");
    entry.type = form->type;
    const std::string a = std::string("a ") + form->what;
    using T = Entry::Type;
    if (entry.type == T::Coupling) {
        entry.control = c.name(entry.name + ": the first inductor's name");
        entry.control2 = c.name(entry.name + ": the second inductor's name");
        entry.value = c.number(entry.name + ": the coupling factor");
        c.end(entry.name);
        if (std::abs(entry.value) > 1)
            throw NetlistError(entry.place, entry.name + ": a coupling factor beyond 1");
        return entry;
    }
    if (c.done() || !c.peek_is(Kind::Word, 1) || !c.peek_is(Kind::Word, 2))
        throw NetlistError(entry.place, entry.name + ": " + a + " needs two nodes and a value");
    entry.nodes = {c.name("a node"), c.name("a node")};
    switch (entry.type) {
        case T::VoltageSource:
        case T::CurrentSource:
            entry.wave = parse_source(c, entry.name);
            break;
        case T::VoltageControlledVoltage:
        case T::VoltageControlledCurrent: {
            const std::string w = c.peek_is(Kind::Word) ? lower(c.peek().text) : "";
            if (w == "value" || w == "poly" || w == "vol" || w == "cur" || w == "table" ||
                w == "laplace")
                c.fail(entry.name + ": only the linear form n+ n- nc+ nc- gain is read");
            entry.sense = {c.name(entry.name + ": the controlling nodes"),
                           c.name(entry.name + ": the second controlling node")};
            entry.value = c.number(entry.name + ": the gain");
            c.end(entry.name);
            break;
        }
        case T::CurrentControlledCurrent:
        case T::CurrentControlledVoltage: {
            const std::string w = c.peek_is(Kind::Word) ? lower(c.peek().text) : "";
            if (w == "poly" || w == "value")
                c.fail(entry.name + ": only the linear form n+ n- Vname gain is read");
            entry.control = c.name(entry.name + ": the controlling source");
            entry.value = c.number(entry.name + ": the gain");
            c.end(entry.name);
            break;
        }
        default:
            entry.value = c.number(entry.name);
            if (entry.type == T::Resistor) {
                c.end(entry.name + ": one value expected after the nodes;");
                if (entry.value == 0)
                    throw NetlistError(entry.place, entry.name + ": a resistance of 0 ohm");
            } else {
                parse_initial(c, entry);
                if (entry.value < 0)
                    throw NetlistError(
                        entry.place,
                        entry.name + ": a negative " +
                            (entry.type == T::Capacitor ? "capacitance" : "inductance"));
                if (entry.type == T::Inductor && entry.value == 0)
                    throw NetlistError(entry.place, entry.name + ": an inductance of 0 H");
            }
    }
    if (entry.nodes[0] == entry.nodes[1] ||
        (is_ground(entry.nodes[0]) && is_ground(entry.nodes[1])))
        throw NetlistError(entry.place,
                           entry.name + ": both ends on node \"" + entry.nodes[0] + "\"");
    return entry;
}

// v(node) or i(element), or a bare node name for .save.
PlotTrace parse_trace(Cursor& c, const std::string& command, bool bare_nodes) {
    PlotTrace trace;
    trace.place = c.here();
    trace.line = trace.place.line;
    const Token& t = c.word(command + ": a trace");
    const std::string w = lower(t.text);
    if (c.take(Kind::Open)) {
        if (w != "v" && w != "i")
            throw NetlistError(
                t.place, command + ": \"" + t.text + "(...)\" is neither v(node) nor i(element)");
        trace.current = w == "i";
        trace.target = c.name(command + ": the " + (trace.current ? "element" : "node"));
        if (!c.take(Kind::Close))
            c.fail(command + ": \")\" expected (v(a,b) and other expressions are not read)");
        return trace;
    }
    if (!bare_nodes)
        throw NetlistError(t.place,
                           command + ": \"" + t.text + "\" is neither v(node) nor i(element)");
    trace.target = w;
    return trace;
}

void parse_traces(Cursor& c, const std::string& command, std::vector<PlotTrace>& out,
                  bool bare_nodes) {
    if (c.done()) c.fail(command + " names no trace");
    while (!c.done()) out.push_back(parse_trace(c, command, bare_nodes));
}

void parse_options(Cursor& c, Netlist& netlist) {
    if (c.done()) c.fail(".options names no option");
    while (!c.done()) {
        const Place at = c.here();
        const std::string name = c.name(".options: an option");
        if (!c.take(Kind::Equals)) {
            netlist.options[name] = 1;
            continue;
        }
        if (name == "method") {
            netlist.method = c.name(".options method");
            if (!std::isalpha(static_cast<unsigned char>(netlist.method[0])))
                throw NetlistError(at, ".options: method=" + netlist.method +
                                           " is not an integration method's name");
            continue;
        }
        const double value = c.number(".options " + name);
        netlist.options[name] = value;
        // The step control's tolerances.
        static constexpr const char* kTolerances[] = {"reltol", "abstol", "vntol", "trtol",
                                                      "chgtol"};
        if (std::find(std::begin(kTolerances), std::end(kTolerances), name) !=
                std::end(kTolerances) &&
            !(value > 0))
            throw NetlistError(at, ".options: " + name + " must be above 0");
        if (name == "manager") {
            if (value < 0 || value > 65535 || value != std::floor(value))
                throw NetlistError(at, ".options: manager must be a whole number 0 to 65535");
            netlist.manager_switch = static_cast<int>(value);
        }
    }
}

void parse_tran(Cursor& c, Netlist& netlist) {
    const Place at = c.line().place;
    std::vector<double> times;
    while (!c.done()) {
        if (c.take_word("uic")) {
            netlist.uic = true;
            continue;
        }
        if (times.size() == 4) c.fail(".tran takes at most tstep tstop tstart tmax and uic;");
        times.push_back(c.number(".tran"));
    }
    if (times.size() < 2) throw NetlistError(at, ".tran takes a step and a stop time");
    netlist.step = times[0];
    netlist.stop = times[1];
    netlist.start = times.size() > 2 ? times[2] : 0;
    netlist.max_step = times.size() > 3 ? times[3] : 0;
    if (netlist.step <= 0) throw NetlistError(at, ".tran: the step must be above 0");
    if (netlist.stop < netlist.step)
        throw NetlistError(at, ".tran: the stop time is shorter than one step");
    if (netlist.start < 0 || netlist.start >= netlist.stop)
        throw NetlistError(at, ".tran: the start time must be 0 or more and before the stop time");
    if (netlist.max_step < 0) throw NetlistError(at, ".tran: a negative maximum step");
    if (netlist.stop / netlist.solver_step() > 5e7)
        throw NetlistError(at, ".tran: more than 50 million steps");
}

void parse_initial_voltages(Cursor& c, Netlist& netlist) {
    if (c.done()) c.fail(".ic names no node");
    while (!c.done()) {
        InitialVoltage iv;
        iv.place = c.here();
        if (!c.take_word("v") || !c.take(Kind::Open)) c.fail(".ic: v(node)=value expected");
        iv.node = c.name(".ic: the node");
        c.expect(Kind::Close, ".ic: \")\" expected");
        c.expect(Kind::Equals, ".ic: \"=\" expected after v(" + iv.node + ")");
        iv.value = c.number(".ic v(" + iv.node + ")");
        netlist.initial_voltages.push_back(iv);
    }
}

void parse_command(const LogicalLine& line, Netlist& netlist, Place& tran_place) {
    Cursor c(line);
    const Token& head = c.word("a command");
    const std::string command = lower(head.text);
    if (command == ".tran") {
        if (tran_place.line != 0)
            throw NetlistError(line.place, "a second .tran line (the first is on line " +
                                               std::to_string(tran_place.line) + ")");
        tran_place = line.place;
        parse_tran(c, netlist);
    } else if (command == ".plot") {
        if (!c.take_word("tran") && c.peek_is(Kind::Word) &&
            (lower(c.peek().text) == "ac" || lower(c.peek().text) == "dc" ||
             lower(c.peek().text) == "noise"))
            c.fail(".plot: only the transient analysis is run (.plot tran)");
        parse_traces(c, ".plot", netlist.plots, false);
    } else if (command == ".print") {
        if (!c.take_word("tran")) c.fail(".print: only \".print tran\" is read");
        parse_traces(c, ".print", netlist.saves, false);
    } else if (command == ".save") {
        if (c.take_word("all")) {
            c.end(".save all");
            netlist.save_all = true;
            return;
        }
        parse_traces(c, ".save", netlist.saves, true);
    } else if (command == ".options" || command == ".option" || command == ".opt") {
        parse_options(c, netlist);
    } else if (command == ".ic") {
        parse_initial_voltages(c, netlist);
    } else if (command == ".title") {
        netlist.title.clear();
        for (const Token& t : line.tokens)
            if (&t != &line.tokens[0]) netlist.title += (netlist.title.empty() ? "" : " ") + t.text;
    } else {
        throw NetlistError(head.place, "the command \"" + head.text +
                                           "\" is not read (.tran, .ic, .options, .print tran, "
                                           ".save, .plot, .include, .param, .title, .end)");
    }
}

}  // namespace

Netlist parse_netlist(std::string_view text, const std::string& file, FileReader read_file) {
    const NetlistText source = read_netlist_text(text, file, read_file);
    Netlist netlist;
    netlist.title = source.title;
    Place tran_place;
    std::set<std::string> names;
    for (const LogicalLine& line : source.lines) {
        const Token& head = line.tokens[0];
        if (head.is(Kind::Word) && head.text[0] == '.') {
            parse_command(line, netlist, tran_place);
            continue;
        }
        if (!head.is(Kind::Word))
            throw NetlistError(head.place, "\"" + head.text + "\" does not start an element");
        Entry entry = parse_element(line);
        if (!names.insert(entry.name).second)
            throw NetlistError(entry.place, entry.name + ": the name is used twice");
        netlist.entries.push_back(std::move(entry));
    }
    if (source.error) throw *source.error;
    const Place end{file, 0, 0};
    if (netlist.entries.empty()) throw NetlistError(end, "the netlist has no elements");
    if (tran_place.line == 0)
        throw NetlistError(end, "the netlist has no \".tran step stop\" line");
    for (auto& entry : netlist.entries) entry.wave.complete(netlist.step, netlist.stop);
    check_circuit(netlist);
    return netlist;
}

}  // namespace ref
