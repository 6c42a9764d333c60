#include "netlist/netlist_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <map>

#include "netlist/numbers.h"

namespace ref {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

constexpr int kIncludeDepth = 16;

// A logical line's characters, each with the place it was written at.
struct Marks {
    std::string text;
    // Where each appended piece begins: its offset in text and the place of
    // its first character (one record a piece, not one a character: a
    // netlist of 60000 parts has millions of characters).
    std::vector<std::pair<std::size_t, Place>> pieces;
    void append(std::string_view s, const Place& first) {
        pieces.emplace_back(text.size(), first);
        text.append(s);
    }
    Place place(std::size_t i) const {
        auto it = std::upper_bound(pieces.begin(), pieces.end(), i,
                                   [](std::size_t at, const auto& piece) { return at < piece.first; });
        const auto& [start, first] = *std::prev(it);
        return {first.file, first.line, first.column + static_cast<int>(i - start)};
    }
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// Cuts an inline comment: ";" anywhere, "$" after a blank, outside quotes.
std::size_t comment_start(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (quoted) continue;
        if (line[i] == ';') return i;
        if (line[i] == '$' && i > 0 && blank(line[i - 1])) return i;
    }
    return line.size();
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool absolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() > 1 && path[1] == ':');
}

class Reader {
public:
    explicit Reader(FileReader read_file) : read_file_(read_file) {}

    // Physical lines of one file into logical lines; true once .end is read.
    bool read(std::string_view text, const std::string& file, bool has_title, int depth,
              NetlistText& out) {
        int number = 0;
        std::size_t start = 0;
        bool joinable = false;  // a "+" may continue the last logical line
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (number == 1 && has_title) {
                out.title = std::string(line);
                continue;
            }
            line = line.substr(0, comment_start(line));
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos || line[first] == '*') continue;
            const Place place{file, number, static_cast<int>(first) + 1};
            if (line[first] == '+') {
                if (!joinable)
                    throw NetlistError(place, "a continuation line \"+\" with no line before it");
                pending_.append(" ", place);
                pending_.append(line.substr(first + 1),
                                {file, number, static_cast<int>(first) + 2});
                continue;
            }
            if (finish(out, depth)) return true;
            pending_ = {};
            pending_.append(line.substr(first), place);
            joinable = true;
        }
        return finish(out, depth);
    }

private:
    // Tokenises the pending logical line; follows .include, stops at .end.
    bool finish(NetlistText& out, int depth) {
        if (pending_.text.empty()) return false;
        Marks marks = std::move(pending_);
        pending_ = {};
        LogicalLine line{tokens_of(marks), marks.place(0)};
        if (line.tokens.empty()) return false;
        const std::string head = lower(line.tokens[0].text);
        if (head == ".end" && line.tokens[0].is(Token::Kind::Word)) return true;
        if (head == ".include" || head == ".inc") return include(line, out, depth);
        out.lines.push_back(std::move(line));
        return false;
    }

    bool include(const LogicalLine& line, NetlistText& out, int depth) {
        if (line.tokens.size() != 2) throw NetlistError(line.place, ".include takes one file name");
        const Token& name = line.tokens[1];
        std::string path = name.text;
        if (!absolute(path)) path = folder_of(line.place.file) + path;
        if (depth >= kIncludeDepth)
            throw NetlistError(name.place, ".include: more than " + std::to_string(kIncludeDepth) +
                                               " files deep (does a file include itself?)");
        const auto text = read_file_ ? read_file_(path) : std::nullopt;
        if (!text) throw NetlistError(name.place, ".include: cannot read \"" + path + "\"");
        // A .end in an included file ends that file only.
        Reader inner(read_file_);
        inner.read(*text, path, false, depth + 1, out);
        return false;
    }

    // The tokens are gathered in one vector kept for the whole file and
    // handed on in a vector of their exact number: a vector grown token by
    // token leaves freed blocks of every size behind, and Wine's heap then
    // searches them at every allocation (a 10000-part netlist took 1.4 s to
    // read instead of 0.04 s), while one reserved per line would keep its
    // spare room for the whole run.
    std::vector<Token> tokens_of(const Marks& m) {
        std::vector<Token>& tokens = scratch_;
        tokens.clear();
        const std::string& s = m.text;
        std::size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (blank(c) || c == ',') {
                ++i;
                continue;
            }
            Token t;
            t.place = m.place(i);
            if (c == '=' || c == '(' || c == ')') {
                t.kind = c == '=' ? Token::Kind::Equals
                                  : (c == '(' ? Token::Kind::Open : Token::Kind::Close);
                t.text = std::string(1, c);
                ++i;
            } else if (c == '"') {
                const auto close = s.find('"', i + 1);
                if (close == std::string::npos)
                    throw NetlistError(t.place, "a double quote is not closed");
                t.kind = Token::Kind::Quoted;
                t.text = s.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const std::size_t from = i;
                while (i < s.size() && !blank(s[i]) && s[i] != ',' && s[i] != '=' && s[i] != '(' &&
                       s[i] != ')' && s[i] != '"')
                    ++i;
                t.text = s.substr(from, i - from);
            }
            tokens.push_back(std::move(t));
        }
        return {std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end())};
    }

    FileReader read_file_;
    Marks pending_;
    std::vector<Token> scratch_;
};

// .param name=value lines, in order: each value a number, or a {name}
// defined before it.
std::string number_text(double v) {
    char buffer[40];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

class Parameters {
public:
    void define(const LogicalLine& line) {
        const auto& t = line.tokens;
        if (t.size() < 2) throw NetlistError(line.place, ".param names no parameter");
        for (std::size_t i = 1; i < t.size(); i += 3) {
            if (!t[i].is(Token::Kind::Word) || i + 2 >= t.size() ||
                !t[i + 1].is(Token::Kind::Equals))
                throw NetlistError(t[i].place, ".param: \"" + t[i].text + "\" is not name=value");
            const std::string name = lower(t[i].text);
            if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_')
                throw NetlistError(t[i].place, ".param: \"" + t[i].text + "\" is not a name");
            const Token& value = t[i + 2];
            const auto number =
                value.is(Token::Kind::Word) ? parse_spice_number(value.text) : std::nullopt;
            if (!number)
                throw NetlistError(value.place,
                                   ".param " + name + ": \"" + value.text +
                                       "\" is not a number (expressions are not read)");
            values_[name] = *number;
        }
    }

    // Replaces every "{name}" of a token by the parameter's number.
    void substitute(LogicalLine& line) const {
        for (Token& t : line.tokens) {
            std::size_t open;
            while ((open = t.text.find('{')) != std::string::npos) {
                Place at = t.place;
                at.column += static_cast<int>(open);
                const auto close = t.text.find('}', open);
                if (close == std::string::npos)
                    throw NetlistError(at,
                                       "a \"{\" without its \"}\" in the same word: only {name} of "
                                       "a .param is read, not expressions");
                const std::string name = lower(t.text.substr(open + 1, close - open - 1));
                const auto found = values_.find(name);
                if (found == values_.end())
                    throw NetlistError(at, "{" + name +
                                               "}: no .param of that name before it (only "
                                               "{name} is read, not expressions)");
                t.text.replace(open, close - open + 1, number_text(found->second));
            }
        }
    }

private:
    std::map<std::string, double> values_;
};

}  // namespace

NetlistText read_netlist_text(std::string_view text, const std::string& file,
                              FileReader read_file) {
    NetlistText out;
    Reader(read_file).read(text, file, true, 0, out);
    // Parameters are defined in order and used on any later line.
    Parameters parameters;
    std::vector<LogicalLine> kept;
    for (LogicalLine& line : out.lines) {
        parameters.substitute(line);
        if (lower(line.tokens[0].text) == ".param")
            parameters.define(line);
        else
            kept.push_back(std::move(line));
    }
    out.lines = std::move(kept);
    return out;
}

}  // namespace ref
