// CtlValCompo: any kind, both separators, any entered text (entries of any
// length, 5000 units and beyond included), any capacity from -1 up. The
// buffer is exactly as large as the text with its NUL or as the capacity,
// whichever is larger. A list shorter than the kind's positions,
// or a capacity of 0 or less for a non-empty list, raises the failure and
// leaves the buffer as it was; otherwise the checked list comes back cut to
// the capacity, and the units behind the capacity stay as they were.
#include <algorithm>

#include "fuzz_host.h"

namespace {

std::size_t positions(std::int32_t kind) {
    static const std::size_t kPositions[] = {3, 4, 4, 5, 5, 6, 6};
    return kind >= 0 && kind <= 6 ? kPositions[kind] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    const std::int32_t kind = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-1, 8)
                                               : in.ConsumeIntegral<std::int32_t>();
    const std::uint16_t language = fuzz::language(in);
    fuzz::separator(in);
    const bool long_entry = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const std::int32_t capacity = fuzz::capacity(in, 7000);
    std::u16string text = fuzz::units(in, 300);
    if (long_entry) text.insert(0, 4990 + text.size() % 20, u'1');
    // The entered text always ends with its NUL; the capacity, which counts
    // the units the call may write, may be smaller or larger than the text.
    const std::size_t units = std::max<std::size_t>(
        text.size() + 1, capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
    std::vector<WxChar> buffer(units, 0x5A5A);
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = 0;
    const std::vector<WxChar> before = buffer;

    // The entered text ends at its first NUL.
    const std::u16string read = text.substr(0, text.find(u'\0'));
    const std::size_t entries =
        static_cast<std::size_t>(std::count(read.begin(), read.end(), u';'));
    const bool raised =
        fuzz::raises([&] { lib.CtlValCompo(buffer.data(), capacity, kind, language); });
    const bool should_raise =
        (kind >= 0 && kind <= 6 && entries < positions(kind)) || (entries > 0 && capacity <= 0);
    fuzz::expect(raised == should_raise,
                 "CtlValCompo failed where it should not, or not where it should");
    if (raised || entries == 0) {
        fuzz::expect(buffer == before, "a failed or empty check wrote into the buffer");
        return 0;
    }
    const std::u16string checked = fuzz::written_text(buffer.data(), capacity);
    fuzz::expect(checked.empty() || checked.back() == u';' ||
                     checked.size() == static_cast<std::size_t>(capacity) - 1,
                 "a checked list that is neither whole nor cut at the capacity");
    fuzz::expect(std::equal(buffer.begin() + capacity, buffer.end(), before.begin() + capacity),
                 "a unit at or beyond the capacity was written");
    return 0;
}
