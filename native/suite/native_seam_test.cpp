// The native seam itself: what a native host relies on to tell a failure
// from a return and to see that the lock is free again.
#include <gtest/gtest.h>

#include "kit.h"
#include "platform/native/native_host.h"
#include "platform/seam.h"

namespace {

TEST(NativeSeam, BrokenLimitLandsAtTheArmedPointWithTheLockFree) {
    kit::Library library;
    WxChar catalogue[4] = {1, 2, 3, 4};
    const kit::Caught caught = kit::call_guarded([&] { library.GetCompo(catalogue, 0, 9, 0); });
    EXPECT_EQ(caught.outcome, kit::Outcome::Raised);
    EXPECT_TRUE(wx::native::lock_is_free());
    // The landing is spent: the next call returns normally on its own.
    EXPECT_TRUE(kit::returns_normally([&] { library.GetCompo(catalogue, 4, 9, 0); }));
    EXPECT_EQ(std::u16string_view(catalogue, 3), u"PSe");
    EXPECT_TRUE(wx::native::lock_is_free());
}

TEST(NativeSeam, APictureLivesFromItsLoadToItsReturn) {
    kit::Library library;
    WxHandle picture = nullptr;
    library.ImagCompo(0, &picture, 0);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(wx::native::is_live_bitmap(picture));
    library.SupImage(&picture);
    EXPECT_EQ(picture, nullptr);
    WxHandle none = reinterpret_cast<WxHandle>(1);
    library.ImagCompo(8, &none, 0);
    EXPECT_EQ(none, nullptr);
}

TEST(NativeSeam, AnsiTextWidensThroughCodePage1252) {
    const char text[] = "\x80\x81\x9F\xA0\xE9";
    char16_t out[5] = {};
    EXPECT_EQ(wx::platform::widen_ansi(text, 5, out, 5), 5u);
    EXPECT_EQ(std::u16string_view(out, 5), u"\u20AC\u0081\u0178\u00A0\u00E9");
    EXPECT_EQ(wx::platform::widen_ansi(text, 5, out, 2), 2u);
}

}  // namespace
