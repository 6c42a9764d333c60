// Inputs the fuzz targets found mishandled, kept as cases once fixed.
#include <gtest/gtest.h>

#include "kit.h"

namespace {

class Findings : public ::testing::Test {
protected:
    void SetUp() override {
        modules[0] = kit::module_entry(u"valconv.dll",
                                       reinterpret_cast<std::uint64_t>(kit::value_library()));
        library.PElectro(nullptr, nullptr, 9, modules.ref());
    }

    kit::Library library;
    kit::CountedArray<HostModuleEntry> modules{1};
};

// Entered values that fill the host's buffer without a NUL were read on
// beyond the buffer, up to whatever NUL followed in memory. The text ends
// at the capacity now; the guarded buffer proves nothing past it is read.
TEST_F(Findings, EnteredValuesWithoutTheirNulEndAtTheCapacity) {
    const std::u16string entered = u"1m;0;0;";
    kit::GuardedBuffer<WxChar> buffer(entered.size());
    std::copy(entered.begin(), entered.end(), buffer.data());
    const auto capacity = static_cast<std::int32_t>(entered.size());
    EXPECT_TRUE(kit::returns_normally([&] { library.CtlValCompo(buffer.data(), capacity, 0, 9); }));
    EXPECT_EQ(std::u16string(buffer.data()), u"1m;0;0");
    // Without a whole entry within the capacity, the list is too short.
    std::copy(entered.begin(), entered.end(), buffer.data());
    EXPECT_TRUE(kit::raises_failure([&] { library.CtlValCompo(buffer.data(), 4, 0, 9); }));
}

}  // namespace
