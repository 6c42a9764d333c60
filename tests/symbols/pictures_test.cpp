// The eight pictures as the host gets them: through ImagCompo and
// DonneCompo as GDI bitmaps, given back through SupImage, and as the
// library's own bitmap resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "expected_symbols.h"
#include "kit.h"

namespace {

// Colours are written 0xRRGGBB, the form read_pixels returns: a 32-bit DIB pixel lies in memory as
// blue, green, red and an unused byte, which read as a little-endian integer gives this order.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kMagenta = 0xFF00FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The standard 16-colour palette, as 0xRRGGBB, in the order of the colour
// table of every picture.
const std::vector<std::uint32_t> kPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// A sentinel that no call leaves in a handle it writes.
WxHandle const kUntouched = reinterpret_cast<WxHandle>(0x5A5A5A5A);

// Row y starts at y * width, so in a 16-pixel-wide picture (14, 4) is element 78. at() checks no
// bounds, so the coordinates must lie inside the picture. Equality compares the dimensions as well
// as the pixels.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // top row first
    std::uint32_t at(int x, int y) const { return rgb[y * width + x]; }
    bool operator==(const Pixels&) const = default;
};

// GetObjectW returns the number of bytes it stored. A failure is recorded but does not stop the
// test, and the caller then gets the zeroed structure, a 0 by 0 bitmap.
BITMAP bitmap_info(WxHandle handle) {
    BITMAP info{};
    EXPECT_EQ(GetObjectW(static_cast<HGDIOBJ>(handle), sizeof info, &info),
              static_cast<int>(sizeof info));
    return info;
}

// GetObjectW returns 0 for a handle that names no GDI object. GDI can reuse the value of a deleted
// handle, so ask right after the deletion, before new objects are created.
bool is_gdi_object(WxHandle handle) {
    BITMAP info{};
    return GetObjectW(static_cast<HGDIOBJ>(handle), sizeof info, &info) != 0;
}

// Copies the bitmap out as 32-bit pixels, so comparisons do not depend on the depth at which GDI
// keeps it. Rows of 32-bit pixels need no padding, hence exactly width * height elements. The
// bitmap still belongs to the caller and may be deleted once this returns.
Pixels read_pixels(WxHandle handle) {
    const BITMAP info = bitmap_info(handle);
    Pixels pixels;
    pixels.width = info.bmWidth;
    pixels.height = info.bmHeight;
    pixels.rgb.assign(static_cast<std::size_t>(info.bmWidth) * info.bmHeight, 0);
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = info.bmWidth;
    request.bmiHeader.biHeight = -info.bmHeight;  // top row first
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    // With 32 bits and BI_RGB no colour table is written, so the plain BITMAPINFO is large enough.
    // The result is the number of rows copied.
    const int lines = GetDIBits(screen, static_cast<HBITMAP>(handle), 0, info.bmHeight,
                                pixels.rgb.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(lines, info.bmHeight);
    // The fourth byte of a BI_RGB pixel carries no colour and its content is not guaranteed, so it
    // is cleared before anything is compared.
    for (std::uint32_t& p : pixels.rgb) p &= 0xFFFFFF;
    return pixels;
}

struct Probe {
    int x;
    int y;
    std::uint32_t rgb;
};

// Index i stands for the resource IMAG(i + 1): index 0 is the category picture, and a component of
// kind k has index k + 1, so kind 2 is index 3, IMAG4.
struct PictureCase {
    const char* what;
    std::int32_t index;  // ImagCompo's catalogue index
    std::vector<Probe> probes;
};

// Every picture but IMAG1 carries the red mark in the top-left corner on
// magenta; the pins of each kind lie on the ends of its leads or terminal
// bars, so they are black.
const std::vector<Probe> kThreePixelMark = {
    {0, 0, kRed}, {1, 0, kRed}, {0, 1, kRed}, {15, 0, kMagenta}, {15, 15, kMagenta}};
// The fourth red pixel at (1, 1) sets IMAG8 apart. The three-pixel mark does not probe (1, 1);
// there the count of red pixels in the test rules it out.
const std::vector<Probe> kSquareMark = {{0, 0, kRed}, {1, 0, kRed},      {0, 1, kRed},
                                        {1, 1, kRed}, {15, 0, kMagenta}, {15, 15, kMagenta}};
// The probes put the frame on columns 5 and 11 and rows 3 and 12, which leaves columns 6 to 10 and
// rows 4 to 11 as the inside that the hatching check scans.
const std::vector<Probe> kInductor = {
    {8, 0, kBlack}, {8, 2, kBlack},  {8, 13, kBlack}, {8, 15, kBlack},  // leads
    {5, 8, kBlack}, {11, 8, kBlack}, {8, 3, kBlack},  {8, 12, kBlack},  // rectangle
    {7, 4, kWhite}};                                                    // its inside
// The outer ends of the bars, at columns 0 and 15 on rows 2 and 14, are the connection points of
// the four-pin kinds; the mains transformer uses the right-hand pair only.
const std::vector<Probe> kTransformer = {
    {0, 2, kBlack},  {1, 2, kBlack},  {0, 14, kBlack},  {1, 14, kBlack},   // bars, left
    {15, 2, kBlack}, {14, 2, kBlack}, {15, 14, kBlack}, {14, 14, kBlack},  // bars, right
    {1, 8, kWhite},  {5, 8, kWhite},  {10, 8, kWhite},  {14, 8, kWhite}};  // fields
// These are the two columns where the iron core has its black lines, so magenta here shows that
// the core is absent.
const std::vector<Probe> kNoCore = {{6, 8, kMagenta}, {9, 8, kMagenta}};
// The iron core's double line runs between the rows of the terminal bars.
std::vector<Probe> iron_core() {
    std::vector<Probe> core;
    // Rows 2 to 14 with four probes each give 52 probes. The magenta pair in the middle proves two
    // separate lines and not one thick bar.
    for (int y = 2; y <= 14; ++y)
        core.insert(core.end(),
                    {{6, y, kBlack}, {7, y, kMagenta}, {8, y, kMagenta}, {9, y, kBlack}});
    return core;
}
const std::vector<Probe> kIronCore = iron_core();
// Each list also probes the place where the other variant has its right-hand dot and expects white
// there, so a picture with dots in both places fails.
const std::vector<Probe> kDotsTopTop = {{1, 4, kBlack}, {14, 4, kBlack}, {14, 12, kWhite}};
const std::vector<Probe> kDotsTopBottom = {{1, 4, kBlack}, {14, 4, kWhite}, {14, 12, kBlack}};

std::vector<Probe> join(std::initializer_list<std::vector<Probe>> parts) {
    std::vector<Probe> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The table copies the lists above during start-up. Objects at namespace scope in one source file
// are initialised in the order of their definitions, so those lists must stay above it.
const std::vector<PictureCase> kPictures = {
    {"IMAG1, category", 0,
     join({kInductor, {{0, 0, kWhite}, {1, 1, kWhite}, {15, 0, kWhite}, {15, 15, kWhite}}})},
    {"IMAG2, simple inductor", 1, join({kThreePixelMark, kInductor, {{14, 1, kMagenta}}})},
    {"IMAG3, variable inductor", 2,
     join({kThreePixelMark,
           kInductor,
           {{2, 13, kBlack}, {8, 7, kBlack}, {14, 1, kBlack}, {12, 1, kBlack}, {14, 3, kBlack}}})},
    {"IMAG4, mains transformer", 3,
     join({kThreePixelMark, kTransformer, {{7, 4, kBlack}, {8, 8, kBlack}, {6, 12, kBlack}}})},
    {"IMAG5, reversing transformer", 4,
     join({kThreePixelMark, kTransformer, kNoCore, kDotsTopTop})},
    {"IMAG6, transformer", 5, join({kThreePixelMark, kTransformer, kNoCore, kDotsTopBottom})},
    {"IMAG7, reversing transformer, iron core", 6,
     join({kThreePixelMark, kTransformer, kIronCore, kDotsTopTop})},
    {"IMAG8, transformer, iron core", 7,
     join({kSquareMark, kTransformer, kIronCore, kDotsTopBottom})},
};

class Pictures : public ::testing::Test {
protected:
    kit::Library library;

    WxHandle catalogue_picture(std::int32_t index) {
        // The sentinel tells a call that wrote nothing from one that wrote 0. The caller owns the
        // returned picture and has to pass it to give_back.
        WxHandle handle = kUntouched;
        EXPECT_TRUE(kit::returns_normally([&] { library.ImagCompo(index, &handle, 0xFFFF); }));
        return handle;
    }

    // Takes the handle by reference because SupImage sets it to 0; a test that needs the old value
    // afterwards must copy it first.
    void give_back(WxHandle& handle) {
        EXPECT_TRUE(kit::returns_normally([&] { library.SupImage(&handle); }));
        EXPECT_EQ(handle, nullptr);
    }
};

TEST_F(Pictures, EachIs16By16WithItsBackgroundMarkAndDrawing) {
    for (const PictureCase& picture : kPictures) {
        SCOPED_TRACE(picture.what);
        WxHandle handle = catalogue_picture(picture.index);
        // The handle is checked before GDI reads from it. A failed ASSERT leaves the whole test,
        // so the remaining pictures are then not examined.
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(handle, kUntouched);
        const BITMAP info = bitmap_info(handle);
        EXPECT_EQ(info.bmWidth, 16);
        EXPECT_EQ(info.bmHeight, 16);

        const Pixels pixels = read_pixels(handle);
        // at() has no bounds check, so the probes and the loops over 16 by 16 pixels need this
        // size to hold.
        ASSERT_EQ(pixels.rgb.size(), 256u);
        for (const Probe& probe : picture.probes)
            EXPECT_EQ(pixels.at(probe.x, probe.y), probe.rgb)
                << "pixel (" << probe.x << ", " << probe.y << ")";

        // Drawing black, fields white, background magenta, the mark red and
        // only in the top-left 2 x 2 corner; IMAG1 is black on white only.
        const std::set<std::uint32_t> allowed =
            picture.index == 0 ? std::set<std::uint32_t>{kBlack, kWhite}
                               : std::set<std::uint32_t>{kBlack, kWhite, kMagenta, kRed};
        int red = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const std::uint32_t rgb = pixels.at(x, y);
                EXPECT_TRUE(allowed.count(rgb))
                    << "pixel (" << x << ", " << y << ") " << std::hex << rgb;
                if (rgb == kRed) {
                    ++red;
                    EXPECT_TRUE(x < 2 && y < 2) << "red at (" << x << ", " << y << ")";
                }
            }
        }
        // Red is confined to four corner pixels, three of which are probed as red. A count of 3
        // therefore means that (1, 1) is not red, and 4 that the square is full.
        EXPECT_EQ(red, picture.index == 0 ? 0 : picture.index == 7 ? 4 : 3);

        // The inductor's hatching: its rectangle holds white and black.
        if (picture.index <= 2) {
            // Comparing the whole set fails a solid filling, which gives one colour, as well as
            // magenta showing through the rectangle.
            std::set<std::uint32_t> inside;
            for (int y = 4; y <= 11; ++y)
                for (int x = 6; x <= 10; ++x) inside.insert(pixels.at(x, y));
            EXPECT_EQ(inside, (std::set<std::uint32_t>{kBlack, kWhite}));
        }
        give_back(handle);
    }
}

TEST_F(Pictures, PinsOfEachKindLieOnItsDrawing) {
    for (std::uint16_t kind = 0; kind <= 6; ++kind) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        WxHandle handle = catalogue_picture(kind + 1);
        ASSERT_NE(handle, nullptr);
        const Pixels pixels = read_pixels(handle);
        // Dereferencing the optional is valid because expected_symbol has a symbol for each kind
        // from 0 to 6. Pins are in the same 16 by 16 coordinates as the pixels, so they index the
        // picture directly.
        const symbols::Symbol symbol = *symbols::expected_symbol(kind);
        for (const symbols::Pin& pin : symbol.pins)
            EXPECT_EQ(pixels.at(pin.x, pin.y), kBlack) << "pin (" << pin.x << ", " << pin.y << ")";
        give_back(handle);
    }
}

// Reads the resource bytes themselves, because read_pixels converts to 32 bits and so cannot show
// the stored depth or the order of the palette.
TEST_F(Pictures, ResourcesAre4BitWithTheStandardPaletteInOrder) {
    const auto module = static_cast<HMODULE>(library.module());
    for (int n = 1; n <= 8; ++n) {
        const std::wstring name = L"IMAG" + std::to_wstring(n);
        SCOPED_TRACE(testing::Message() << "IMAG" << n);
        // RT_BITMAP follows the UNICODE macro and would be a narrow pointer without it; the
        // explicit wide form always suits FindResourceW.
        HRSRC resource = FindResourceW(module, name.c_str(), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
        ASSERT_NE(resource, nullptr);
        const DWORD size = SizeofResource(module, resource);
        // A bitmap resource begins at the info header, without the file header of a .bmp. The
        // memory belongs to the loaded module and is not freed here.
        const auto* header =
            static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, resource)));
        ASSERT_NE(header, nullptr);
        // The least size is 40 bytes of header, 16 * 4 of palette and 16 rows of 8 bytes, 232 in
        // all; 16 pixels of 4 bits fill 8 bytes, already a multiple of 4. It must hold before the
        // table is read.
        ASSERT_GE(size, sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD) + 16 * 8);
        EXPECT_EQ(header->biSize, sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(header->biWidth, 16);
        EXPECT_EQ(header->biHeight, 16);
        EXPECT_EQ(header->biPlanes, 1);
        EXPECT_EQ(header->biBitCount, 4);
        EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));
        // In a 4-bit bitmap 0 means the full table of 16 colours, so both values describe the same
        // layout.
        EXPECT_TRUE(header->biClrUsed == 0 || header->biClrUsed == 16) << header->biClrUsed;
        const auto* table = reinterpret_cast<const RGBQUAD*>(
            reinterpret_cast<const unsigned char*>(header) + header->biSize);
        std::vector<std::uint32_t> palette;
        for (int i = 0; i < 16; ++i)
            palette.push_back(static_cast<std::uint32_t>(table[i].rgbRed) << 16 |
                              static_cast<std::uint32_t>(table[i].rgbGreen) << 8 |
                              table[i].rgbBlue);
        EXPECT_EQ(palette, kPalette);
    }
    // IMAG0 and IMAG9 are the names that indexes -1 and 8 lead to, and IMAG-1 belongs to -2; their
    // absence is why ImagCompo must give 0 for them in the next test.
    for (const wchar_t* name : {L"IMAG0", L"IMAG9", L"IMAG-1"})
        EXPECT_EQ(FindResourceW(module, name, MAKEINTRESOURCEW(2)), nullptr);
}

TEST_F(Pictures, ImagCompoWithoutAPictureGivesZeroAndOverflowRaises) {
    // INT_MAX - 1 is the largest index whose successor still fits in 32 bits, so it is merely not
    // found, while INT_MAX raises the failure.
    for (const std::int32_t index : {-1, -2, 8, 9, 1000, INT_MIN, INT_MAX - 1}) {
        SCOPED_TRACE(testing::Message() << "index " << index);
        EXPECT_EQ(catalogue_picture(index), nullptr);
    }
    // The name would need the successor of the largest 32-bit index.
    WxHandle handle = kUntouched;
    EXPECT_TRUE(kit::raises_failure([&] { library.ImagCompo(INT_MAX, &handle, 0); }));
    // The sentinel is still there, so the failure is raised before the host's handle is written.
    EXPECT_EQ(handle, kUntouched);
}

TEST_F(Pictures, EveryHandleIsTheHostsOwnAndIsDeletedOnce) {
    // Two loads of the same picture are two objects: giving one back leaves
    // the other usable, and each is gone after its own SupImage.
    WxHandle first = catalogue_picture(3);
    WxHandle second = catalogue_picture(3);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // give_back clears the variable, so the value is kept to ask GDI about the deleted object.
    const WxHandle first_value = first;
    give_back(first);
    EXPECT_FALSE(is_gdi_object(first_value));
    // If both calls had handed out one shared bitmap, deleting the first would have made this
    // handle invalid too.
    EXPECT_TRUE(is_gdi_object(second));
    const WxHandle second_value = second;
    give_back(second);
    EXPECT_FALSE(is_gdi_object(second_value));

    // A handle of 0 is left at 0.
    WxHandle none = nullptr;
    give_back(none);

    // The lock is left after each call.
    EXPECT_TRUE(kit::finishes_on_other_thread([&] {
        WxHandle other = nullptr;
        library.SupImage(&other);
    }));
}

TEST_F(Pictures, DonneCompoGivesThePictureOfTheKindAndPinsOnlyWhenAsked) {
    for (std::uint16_t kind = 0; kind <= 6; ++kind) {
        WxHandle reference = catalogue_picture(kind + 1);
        ASSERT_NE(reference, nullptr);
        const Pixels expected = read_pixels(reference);
        // The pixels are already copied, so the reference picture can go before the comparisons
        // begin.
        give_back(reference);
        // 0x80 checks that any nonzero byte asks for the pins, not just 1 or the lowest bit.
        for (const std::uint8_t with_pins : {0, 1, 0x80}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", WithPins " << +with_pins);
            // A patterned record makes stray writes visible. The kind is set in before as well, so
            // that it does not count as a change.
            auto before = kit::patterned<ComponentRecord>();
            before.Kind = kind;
            ComponentRecord component = before;
            WxHandle handle = kUntouched;
            ASSERT_TRUE(
                kit::returns_normally([&] { library.DonneCompo(&handle, &component, with_pins); }));
            ASSERT_NE(handle, nullptr);
            ASSERT_NE(handle, kUntouched);
            EXPECT_EQ(read_pixels(handle), expected);
            if (with_pins == 0)
                EXPECT_TRUE(kit::changed_bytes(before, component).empty());
            else
                symbols::expect_placed(before, component, symbols::pin_fields_of_kind(kind));
            give_back(handle);
        }
    }
}

TEST_F(Pictures, DonneCompoForAKindWithoutAPictureGivesZeroAndWritesNoPins) {
    // 7 is the first kind past the last picture. For 0xFFFF a successor computed in 16 bits would
    // wrap to 0 and fetch the category picture, which the null check would catch.
    for (const std::uint16_t kind : {7, 8, 100, 0xFFFF}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        auto before = kit::patterned<ComponentRecord>();
        before.Kind = kind;
        ComponentRecord component = before;
        WxHandle handle = kUntouched;
        // Pins are asked for here, so an unchanged record shows that the kind alone keeps them
        // from being written.
        ASSERT_TRUE(kit::returns_normally([&] { library.DonneCompo(&handle, &component, 1); }));
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(kit::changed_bytes(before, component).empty());
    }
    // A lock still held by this thread would keep the other thread's call from finishing, which a
    // repeated call on this thread might not reveal.
    EXPECT_TRUE(kit::finishes_on_other_thread([&] {
        WxHandle other = nullptr;
        library.SupImage(&other);
    }));
}

}  // namespace
