// The library's text source, resources/texts.txt, read by the tests on their
// own (not through the generator) so that the string table in the DLL can be
// compared with what the source says, unit by unit.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kit.h"

namespace texts_source {

inline const std::vector<std::uint16_t> kLanguages = {1,  4,  7,  9,  10, 12, 13,
                                                      16, 17, 22, 25, 33, 57};

// (language, number) -> text.
using Texts = std::map<std::pair<std::uint16_t, std::uint16_t>, std::u16string>;

inline std::string read_file() {
    // The build tree's path is a Unix path; Wine shows the root as drive Z:.
    const std::string path = std::string(WX_SOURCE_DIR) + "/resources/texts.txt";
    for (const std::string& name : {path, "Z:" + path}) {
        std::ifstream in(name, std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            return all.str();
        }
    }
    throw std::runtime_error("cannot open " + path);
}

// Each text line is <language> <number> "<text>": the text lies between the
// first and the last double quote.
inline Texts read() {
    Texts texts;
    std::istringstream lines(read_file());
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto first = line.find('"');
        const auto last = line.rfind('"');
        if (first == std::string::npos || last == first)
            throw std::runtime_error("bad line: " + line);
        std::istringstream head(line.substr(0, first));
        unsigned language = 0, number = 0;
        if (!(head >> language >> number)) throw std::runtime_error("bad line: " + line);
        const auto key =
            std::pair{static_cast<std::uint16_t>(language), static_cast<std::uint16_t>(number)};
        if (!texts.emplace(key, kit::utf16(line.substr(first + 1, last - first - 1))).second)
            throw std::runtime_error("twice: " + line);
    }
    return texts;
}

inline const Texts& all() {
    static const Texts texts = read();
    return texts;
}

inline const std::u16string& text(std::uint16_t language, std::uint16_t number) {
    return all().at({language, number});
}

// The catalogue text: texts 0 to 7 one after the other.
inline std::u16string catalogue(std::uint16_t language) {
    std::u16string joined;
    for (std::uint16_t n = 0; n <= 7; ++n) joined += text(language, n);
    return joined;
}

}  // namespace texts_source
