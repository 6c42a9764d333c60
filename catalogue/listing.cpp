// PrintCompo: the library's entry in the host's printed list of component
// libraries, one line per call. The lines are derived anew on every call
// from the catalogue text: a heading with the category, one line per kind,
// then the identification line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "frame/export_shell.h"
#include "frame/failure.h"
#include "frame/state.h"
#include "frame/text_writer.h"
#include "platform/seam.h"
#include "wexlon.h"

namespace wx {

namespace {

constexpr std::u16string_view kHeading = u"Components Wexlon: ";

// An entry up to its ";", without its marker letter.
std::u16string entry_name(std::u16string_view entry) {
    return std::u16string(entry.empty() ? entry : entry.substr(1));
}

// The heading, then one line per further ";"-closed entry; whatever follows
// the last ";" is dropped, and a text without any ";" gives no lines.
std::vector<std::u16string> listing_lines(std::u16string_view catalogue) {
    std::vector<std::u16string> lines;
    std::size_t end = catalogue.find(u';');
    if (end == std::u16string_view::npos) return lines;
    lines.push_back(std::u16string(kHeading) + entry_name(catalogue.substr(0, end)) + u":");
    catalogue.remove_prefix(end + 1);
    while ((end = catalogue.find(u';')) != std::u16string_view::npos) {
        lines.push_back(entry_name(catalogue.substr(0, end)));
        catalogue.remove_prefix(end + 1);
    }
    return lines;
}

// LibraryName, Author, Version, WebAddress and Description as Identity gives
// them with every largest length at 255, separated by single blanks, each
// 8-bit character widened through the ANSI code page.
std::u16string identification_line() {
    using F = IdentityField;
    std::u16string line;
    for (F field : {F::LibraryName, F::Author, F::Version, F::WebAddress, F::Description}) {
        std::uint8_t short_string[256];
        write_short_string(short_string, 255, identity_value(field));
        if (!line.empty()) line += u' ';
        const std::size_t length = short_string[0];
        // An 8-bit character never widens to more than one UTF-16 unit.
        std::u16string wide(length, u'\0');
        wide.resize(platform::widen_ansi(reinterpret_cast<const char*>(short_string + 1), length,
                                         wide.data(), wide.size()));
        line += wide;
    }
    return line;
}

// The language stored outside the lock, then, under the lock, GetCompo's
// store of whatever ActiveLanguage holds by then and its catalogue: another
// thread's language stored in between decides this listing.
std::u16string listing_catalogue(std::uint16_t language) {
    state::store_language(language);
    const std::uint16_t now = state::active_language.load();
    return under_lock([&] {
        state::store_language(now);
        return catalogue_text();
    });
}

// The longest line: the identification line of five 255-character strings
// and their four blanks; a catalogue line is far shorter (the longest
// catalogue of the thirteen languages has 163 units).
constexpr std::size_t kLongestLine = 5 * 255 + 4;

// One line of the listing, held outside the heap.
struct ListingLine {
    bool past_the_end = false;
    bool heading = false;
    std::size_t length = 0;
    char16_t units[kLongestLine];
};

void compose_line(std::int32_t index, std::uint16_t language, ListingLine& out) {
    const std::vector<std::u16string> lines = listing_lines(listing_catalogue(language));
    require(index >= 0);
    const std::size_t wanted = static_cast<std::size_t>(index);
    if (wanted > lines.size()) {
        out.past_the_end = true;
        return;
    }
    out.heading = wanted == 0 && !lines.empty();
    const std::u16string text = wanted < lines.size() ? lines[wanted] : identification_line();
    out.length = text.copy(out.units, kLongestLine);
}

void print_line(WxChar* line, std::int32_t capacity, std::int32_t index, std::uint16_t language,
                double* heading_mark, double* second_mark, std::uint8_t* listing_end) {
    // The line is composed, and every block of the heap given back, before
    // the host's memory is written: a host that unwinds from a fault in its
    // buffer runs no destructor of ours.
    ListingLine composed;
    compose_line(index, language, composed);
    if (composed.past_the_end) {
        require_address(listing_end);
        *listing_end = 1;
        return;
    }
    require(capacity > 0);
    // Nothing of the line is written unless every output can take it.
    require_address(line);
    require_address(heading_mark);
    require_address(second_mark);
    require_address(listing_end);
    BoundedText out(line, capacity);
    out.append(std::u16string_view(composed.units, composed.length));
    *heading_mark = composed.heading ? -1.0 : 0.0;
    *second_mark = -1.0;
    *listing_end = 0;
}

}  // namespace

}  // namespace wx

WX_API uint8_t PrintCompo(uint64_t, WxChar* Line, int32_t Capacity, int32_t LineIndex,
                          uint16_t Language, uint64_t, double* HeadingMark, double* SecondMark,
                          uint8_t* ListingEnd) {
    wx::unlocked([&] {
        wx::print_line(Line, Capacity, LineIndex, Language, HeadingMark, SecondMark, ListingEnd);
    });
    return 0;
}
