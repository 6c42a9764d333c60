// The reference host's netlist reader on any text: the netlist and two files
// it may read (.include "a.inc", .lib "b.lib" SECTION), and one expression
// on its own. Every text ends in a netlist or in one NetlistError whose
// message is printable UTF-8 and whose place is within the text; an
// expression ends in a finite number or an ExpressionError within it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "netlist/expression.h"
#include "netlist/netlist.h"
#include "netlist/netlist_text.h"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

std::string included, library;

std::optional<std::string> read_file(const std::string& path) {
    if (path == "a.inc") return included;
    if (path == "b.lib") return library;
    return std::nullopt;
}

int lines_of(const std::string& text) {
    int n = 1;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string expression = in.ConsumeRandomLengthString(200);
    included = in.ConsumeRandomLengthString(2000);
    library = in.ConsumeRandomLengthString(2000);
    const std::string netlist = in.ConsumeRemainingBytesAsString();

    try {
        const double v = ref::evaluate_expression(
            expression, [](const std::string& name) -> std::optional<double> {
                if (name == "a") return 2.5;
                return std::nullopt;
            });
        if (!std::isfinite(v)) finding("an expression came to " + std::to_string(v));
    } catch (const ref::ExpressionError& e) {
        if (e.offset() > expression.size()) finding("an expression fault beyond its text");
    }

    try {
        const ref::Netlist n = ref::parse_netlist(netlist, "", read_file);
        if (n.entries.empty()) finding("a netlist without elements was read");
        for (const ref::Entry& e : n.entries)
            if (e.name.empty()) finding("an element without a name");
    } catch (const ref::NetlistError& e) {
        const std::string what = e.what();
        if (ref::printable(what) != what) finding("an unprintable message: " + what);
        const ref::Place& p = e.place();
        const std::string& file = p.file.str();
        const int most = file.empty() ? lines_of(netlist)
                         : file == "a.inc" ? lines_of(included)
                         : file == "b.lib" ? lines_of(library)
                                           : 0;
        if (p.line < 0 || p.line > most) finding("a place beyond its file: " + what);
    }
    return 0;
}
