// The text of a netlist as SPICE reads it, before any element is: the
// title line, comments, continuations, .include and .param substituted,
// each logical line split into tokens that know where they were written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netlist/netlist.h"

namespace ref {

struct Token {
    enum class Kind { Word, Quoted, Equals, Open, Close };
    Kind kind = Kind::Word;
    std::string text;  // as written (a quoted text without its quotes)
    Place place;
    bool is(Kind k) const { return kind == k; }
};

struct LogicalLine {
    std::vector<Token> tokens;
    Place place;  // of its first mark
};

struct NetlistText {
    std::string title;
    std::vector<LogicalLine> lines;  // up to .end, which is not among them
};

NetlistText read_netlist_text(std::string_view text, const std::string& file, FileReader read_file);

std::string lower(std::string_view text);

}  // namespace ref
