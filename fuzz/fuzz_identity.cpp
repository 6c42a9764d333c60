// Identity: any largest length for each of the five strings; each string is
// exactly 1 + its low byte long, and gets the length byte and that many
// characters at most. It never fails.
#include <array>
#include <memory>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kit::Library& lib = fuzz::library();
    std::array<std::int32_t, 5> largest{};
    std::array<std::unique_ptr<std::uint8_t[]>, 5> strings;
    for (std::size_t i = 0; i < 5; ++i) {
        largest[i] = in.ConsumeIntegral<std::int32_t>();
        const std::size_t room = static_cast<std::uint8_t>(largest[i]);
        strings[i] = std::make_unique<std::uint8_t[]>(1 + room);
        std::memset(strings[i].get(), 0xA5, 1 + room);
    }
    fuzz::expect(!fuzz::raises([&] {
        lib.Identity(strings[0].get(), largest[0], strings[1].get(), largest[1], strings[2].get(),
                     largest[2], strings[3].get(), largest[3], strings[4].get(), largest[4]);
    }),
                 "Identity raised");
    for (std::size_t i = 0; i < 5; ++i)
        fuzz::expect(strings[i][0] <= static_cast<std::uint8_t>(largest[i]),
                     "a length byte beyond the largest length");
    fuzz::expect(std::memcmp(strings[4].get() + 1, "Wexlon", strings[4][0]) == 0,
                 "the library name");
    return 0;
}
