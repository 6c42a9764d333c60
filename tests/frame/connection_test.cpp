// The connection call: how PElectro walks the host's module list, and the
// report it sends for an entry without a module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit.h"

namespace {

// The exact text expected in the host's buffer; its length of 36 units also places the terminating
// NUL in the message test below.
const std::u16string kReport1 = u"0101;Wexlon.dll; Handle=0, error = 1";

// Handles such as 1, 2 and 5 name no real module; the expected results turn only on zero or
// non-zero.
struct Entry {
    std::u16string name;
    std::uint64_t handle;
};

// A true value in reports stands for exactly one text equal to report 1, a false one for no text
// at all.
struct WalkCase {
    const char* what;
    std::vector<Entry> entries;
    bool reports;
};

class Connection : public ::testing::Test {
protected:
    kit::Library library;
    kit::HostWindow window;

    // The counted array lives only for this call, so nothing tested afterwards can rest on the
    // host's list still being there. The window is a parameter so that a test can pass another
    // one, or none.
    void connect(const std::vector<Entry>& entries, WxHandle to) {
        kit::CountedArray<HostModuleEntry> modules(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            modules[i] = kit::module_entry(entries[i].name, entries[i].handle);
        library.PElectro(nullptr, to, 9, modules.ref());
    }
};

// Entries count in list order, and a zero handle is looked at before the name: valconv.dll with
// handle 0 reports, while valconv.dll with 5 silences the b.dll with 0 behind it. The name cases
// use that second entry as a probe, so silence means the first name matched and a report means it
// did not.
TEST_F(Connection, WalkSendsReportOneOnlyForAMissingHandleBeforeTheValueLibrary) {
    const std::vector<WalkCase> cases = {
        {"empty list", {}, false},
        {"no value library, all handles", {{u"host.exe", 1}, {u"partmgr.dll", 2}}, false},
        {"missing handle first", {{u"a.dll", 0}, {u"valconv.dll", 5}}, true},
        {"value library's own entry without handle", {{u"valconv.dll", 0}}, true},
        {"missing handle after the value library", {{u"valconv.dll", 5}, {u"b.dll", 0}}, false},
        {"capitals match", {{u"VALCONV.DLL", 5}, {u"b.dll", 0}}, false},
        {"mixed case matches", {{u"ValConv.Dll", 5}, {u"b.dll", 0}}, false},
        {"trailing blank does not match", {{u"valconv.dll ", 5}, {u"b.dll", 0}}, true},
        {"no extension does not match", {{u"valconv", 5}, {u"b.dll", 0}}, true},
        {"directory part does not match", {{u"c:\\x\\valconv.dll", 5}, {u"b.dll", 0}}, true},
        {"only ASCII letters are lowered", {{u"valconv.dl\u0130", 5}, {u"b.dll", 0}}, true},
        {"name filling all 17 units", {{u"valconv.dll123456", 5}, {u"b.dll", 0}}, true},
        {"missing handle at the end", {{u"a.dll", 1}, {u"b.dll", 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The library stays connected from case to case, so only the window is reset; without
        // this, texts of earlier cases would be counted again.
        window.clear();
        connect(c.entries, window.handle());
        const auto texts = window.texts();
        if (c.reports) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], kReport1);
        } else {
            EXPECT_TRUE(texts.empty());
        }
    }
}

// The address answered to the request must come back as wparam of both the text and the return
// message, so the host gets back the buffer it lent.
TEST_F(Connection, ReportIsTheThreeMessagesInOrderWithTheHostBuffer) {
    connect({{u"a.dll", 0}}, window.handle());
    const auto messages = window.messages();
    ASSERT_EQ(messages.size(), 3u);
    const auto buffer = reinterpret_cast<std::uintptr_t>(window.buffer());
    EXPECT_EQ(messages[0].message, WX_MSG_GET_BUFFER);
    EXPECT_EQ(messages[0].wparam, 10000u);
    EXPECT_EQ(messages[0].lparam, 0);
    EXPECT_EQ(messages[1].message, WX_MSG_TEXT);
    EXPECT_EQ(messages[1].wparam, buffer);
    EXPECT_EQ(messages[1].lparam, 0);
    EXPECT_EQ(messages[2].message, WX_MSG_RETURN_BUFFER);
    EXPECT_EQ(messages[2].wparam, buffer);
    EXPECT_EQ(messages[2].lparam, 0);
    // The text was copied with its NUL and nothing after it.
    EXPECT_EQ(window.buffer()[kReport1.size()], 0);
    // With 36 units of text the NUL sits at index 36, and index 37 must still hold the buffer's
    // earlier content.
    EXPECT_EQ(window.buffer()[kReport1.size() + 1], 0x5A5A);
}

// No return message may follow either, since the library was never given a buffer.
TEST_F(Connection, RefusedBufferStopsTheReportAfterTheRequest) {
    window.refuse_buffer(true);
    connect({{u"a.dll", 0}}, window.handle());
    const auto messages = window.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WX_MSG_GET_BUFFER);
}

// The first call succeeds and connects one window; the second fails on its first entry, and its
// report must go to the window passed with it.
TEST_F(Connection, ReportGoesToTheWindowOfTheCallNotTheConnectedOne) {
    kit::HostWindow other;
    connect({{u"valconv.dll", 5}}, window.handle());
    connect({{u"a.dll", 0}}, other.handle());
    EXPECT_TRUE(window.texts().empty());
    ASSERT_EQ(other.texts().size(), 1u);
}

TEST_F(Connection, NoWindowMeansTheReportIsDropped) {
    EXPECT_TRUE(kit::returns_normally([&] { connect({{u"a.dll", 0}}, nullptr); }));
}

// Covers both kinds of absence, a variable holding null and a null reference to the variable, then
// a long list and a negative count. The window is never cleared, so the single check at the end
// speaks for all four calls.
TEST_F(Connection, AbsentListAndLongListsNeitherReportNorFail) {
    kit::NullArray<HostModuleEntry> absent;
    EXPECT_TRUE(kit::returns_normally(
        [&] { library.PElectro(nullptr, window.handle(), 9, absent.ref()); }));
    EXPECT_TRUE(kit::returns_normally(
        [&] { library.PElectro(nullptr, window.handle(), 9, nullptr); }));

    // 20000 entries without the value library: the walk reads each one and
    // stops at the guard page's edge.
    kit::CountedArray<HostModuleEntry> many(20000);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = kit::module_entry(u"x.dll", 1);
    EXPECT_TRUE(kit::returns_normally(
        [&] { library.PElectro(nullptr, window.handle(), 9, many.ref()); }));

    // A header claiming more entries than the array holds is the host's
    // own broken array; a negative count holds nothing.
    many.claim_count(-3);
    EXPECT_TRUE(kit::returns_normally(
        [&] { library.PElectro(nullptr, window.handle(), 9, many.ref()); }));
    EXPECT_TRUE(window.texts().empty());
}

// The second connection uses an empty list, which reports nothing, so it can be held up only by
// something the first call left behind.
TEST_F(Connection, LockIsFreeForAnotherThreadAfterAReport) {
    connect({{u"a.dll", 0}}, window.handle());
    EXPECT_TRUE(kit::finishes_on_other_thread([&] { connect({}, window.handle()); }));
}

}  // namespace
