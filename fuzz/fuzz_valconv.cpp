// The value library's two functions on any text: StrVakToFloat reads a text
// ending at its NUL; StrToStrVak works within a buffer of exactly its
// capacity (from -1 up), the text with or without a NUL in it. A text it
// calls a value comes back in the normal form, which reads back to the same
// number; any other answer leaves the buffer as it was.
#include <algorithm>
#include <cmath>

#include "fuzz_host.h"
#include "valconv_procs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::int32_t capacity = fuzz::capacity(in, 64);
    const bool terminated = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    std::u16string text = fuzz::units(in, 80);
    const std::size_t units = capacity > 0 ? static_cast<std::size_t>(capacity) : 1;
    if (terminated && text.size() >= units) text.resize(units - 1);

    std::vector<char16_t> terminated_text(text.begin(), text.end());
    terminated_text.push_back(0);
    valconv_StrVakToFloat(terminated_text.data());

    std::vector<char16_t> buffer(units, 0x5A5A);
    std::copy_n(text.begin(), std::min(text.size(), units), buffer.begin());
    if (terminated && text.size() < units) buffer[text.size()] = 0;
    const std::vector<char16_t> before = buffer;
    const std::uint8_t answer = valconv_StrToStrVak(buffer.data(), capacity);
    if (answer != 0) {
        fuzz::expect(buffer == before, "a text that is no value was changed");
        return 0;
    }
    // The text the function read: up to the first NUL within its capacity.
    const auto nul = std::find(before.begin(), before.end(), u'\0');
    fuzz::expect(capacity > 0 && nul != before.end(), "a value was read beyond its buffer");
    const double number = valconv_StrVakToFloat(before.data());
    const std::u16string normal = fuzz::written_text(buffer.data(), capacity);
    fuzz::expect(!std::isnan(number), "a value that StrVakToFloat cannot read");
    fuzz::expect(valconv_StrVakToFloat(buffer.data()) == number,
                 "the normal form reads back to another number");
    return 0;
}
