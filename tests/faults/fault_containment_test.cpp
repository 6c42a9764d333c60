// A fault inside a locked export (a pointer into memory the host never
// mapped for it) reaches the host as the access violation it is, and the
// library lock is left by the time the host's handler carries on: another
// thread's call goes through. Proved for every export that takes the lock,
// for each way a host catches and unwinds; a longjmp that unwinds nothing
// is the one way no frame of the library can see.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/lock_holder.h"
#include "child_process.h"
#include "host_catchers.h"
#include "import_calls.h"
#include "kit.h"

namespace {

using catchers::Way;

constexpr DWORD kAccessViolation = 0xC0000005;

// A page the host reserved with no access: any read or write faults.
class NoAccessPage {
public:
    NoAccessPage() : base_(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS)) {}
    ~NoAccessPage() { VirtualFree(base_, 0, MEM_RELEASE); }
    NoAccessPage(const NoAccessPage&) = delete;
    NoAccessPage& operator=(const NoAccessPage&) = delete;

    // Far enough into the page that an array header before it lies there too.
    template <class T>
    T* at() const {
        return reinterpret_cast<T*>(static_cast<unsigned char*>(base_) + 256);
    }

private:
    void* base_;
};

// The host's variable for a counted array whose element 0 lies in the page.
struct ArrayInPage {
    void* first;
    template <class T>
    T* const* ref() const {
        return reinterpret_cast<T* const*>(&first);
    }
};

struct FaultCase {
    const char* export_name;
    std::function<void()> call;
};

class FaultContainment : public ::testing::Test {
protected:
    kit::Library library;
    kit::HostWindow window;
    NoAccessPage page;
    ArrayInPage in_page{page.at<void>()};
    kit::CountedArray<HostModuleEntry> modules{1};
    kit::CountedArray<HostModuleEntry> modules_without_handle{1};

    FaultContainment() {
        modules[0] = kit::module_entry(u"valconv.dll",
                                       reinterpret_cast<std::uint64_t>(kit::value_library()));
        modules_without_handle[0] = kit::module_entry(u"a.dll", 0);
    }

    void connect() { library.PElectro(nullptr, window.handle(), 9, modules.ref()); }

    // Another thread's call that takes the lock: finishes at once when the
    // lock is free.
    bool lock_is_free(unsigned timeout_ms = 3000) {
        return kit::finishes_on_other_thread(
            [this] {
                WxChar catalogue[400];
                library.GetCompo(catalogue, 400, 9, 0);
            },
            timeout_ms);
    }

    std::vector<FaultCase> locked_exports() {
        WxChar* text = page.at<WxChar>();
        return {
            {"PElectro (module list)",
             [this] { library.PElectro(nullptr, nullptr, 9, in_page.ref<HostModuleEntry>()); }},
            {"PElectro (report buffer)",
             [this] {
                 window.answer_buffer_with(reinterpret_cast<std::uintptr_t>(page.at<void>()));
                 library.PElectro(nullptr, window.handle(), 9, modules_without_handle.ref());
             }},
            {"GetCompo", [this, text] { library.GetCompo(text, 100, 9, 0); }},
            {"DonneCompo",
             [this] {
                 WxHandle bitmap = nullptr;
                 library.DonneCompo(&bitmap, page.at<ComponentRecord>(), 1);
             }},
            {"SupImage", [this] { library.SupImage(page.at<WxHandle>()); }},
            {"MakeCompo",
             [this] { library.MakeCompo(0, 0, in_page.ref<ComponentRecord>(), 0, 0, 0, 9); }},
            {"ChangeCompo",
             [this] { library.ChangeCompo(0, 0, 0, in_page.ref<ComponentRecord>(), 0, 0, 9); }},
            {"NumChgCompo",
             [this] { library.NumChgCompo(0, 0, 0, in_page.ref<ComponentRecord>(), 0, 0); }},
            {"GetValCompo", [this, text] { library.GetValCompo(text, 100, 0, 9); }},
            {"CtlValCompo", [this, text] { library.CtlValCompo(text, 100, 0, 9); }},
            {"InitParCompo",
             [this] {
                 std::uint16_t slot = 0, counter = 0;
                 library.InitParCompo(0, 0, &slot, in_page.ref<ComponentRecord>(), nullptr, 0,
                                      &counter, 0, 9, nullptr, 0);
             }},
            {"CalCompo",
             [this] {
                 double result = 0;
                 std::uint16_t behaviour = 0;
                 library.CalCompo(2, nullptr, nullptr, 9, in_page.ref<HostModuleEntry>(), 0,
                                  nullptr, nullptr, &result, nullptr, 0, nullptr, 0, 0, 0, 1e-6, 0,
                                  nullptr, 0, 0, &behaviour, nullptr);
             }},
            {"CalOpera",
             [this] {
                 OperatingRecord record{};
                 library.CalOpera(nullptr, nullptr, 0, 0, 9, in_page.ref<HostModuleEntry>(), 0, 0,
                                  &record, 0, 0, 0, 0, 0, 0, nullptr);
             }},
            // Its lock covers only the catalogue; the line is written after.
            {"PrintCompo",
             [this, text] {
                 double heading = 0, second = 0;
                 std::uint8_t end = 0;
                 library.PrintCompo(0, text, 100, 0, 9, 0, &heading, &second, &end);
             }},
        };
    }
};

TEST_F(FaultContainment, AFaultInsideEveryLockedExportLeavesTheLockWhicheverWayTheHostUnwinds) {
    for (Way way : {Way::VectoredUnwindingJump, Way::FrameHandler}) {
        for (const FaultCase& c : locked_exports()) {
            SCOPED_TRACE(std::string(c.export_name) + ", " + catchers::way_name(way));
            connect();
            window.refuse_buffer(false);
            EXPECT_EQ(catchers::catch_the_way(way, c.call), kAccessViolation);
            EXPECT_TRUE(lock_is_free());
        }
    }
}

TEST_F(FaultContainment, TheLibraryStillWorksAfterAContainedFault) {
    connect();
    const auto faults = locked_exports();
    ASSERT_EQ(catchers::catch_the_way(Way::FrameHandler, faults[2].call), kAccessViolation);
    // The same thread and another one both get the catalogue whole.
    WxChar here[400] = {};
    library.GetCompo(here, 400, 9, 0);
    std::u16string there;
    ASSERT_TRUE(kit::finishes_on_other_thread([&] {
        WxChar text[400] = {};
        library.GetCompo(text, 400, 9, 0);
        there = text;
    }));
    EXPECT_FALSE(there.empty());
    EXPECT_EQ(there, std::u16string(here));
}

// The host's unwind runs none of the library's destructors, so memory that
// a call still held when the host's memory faulted would be lost for good:
// a host that contains faults in a long session would grow without end.
// Every block a faulting export takes from the heap is given back.
TEST_F(FaultContainment, AContainedFaultKeepsNoHeapMemory) {
    constexpr int kFaults = 20;
    // Text buffers whose capacity is larger than the memory behind them
    // fault in the middle of the text, once the call has composed it.
    kit::GuardedBuffer<WxChar> short_text(9);
    auto faults = locked_exports();
    faults.push_back({"GetCompo (catalogue cut short)",
                      [&] { library.GetCompo(short_text.data(), 400, 9, 0); }});
    faults.push_back({"GetValCompo (sheet cut short)",
                      [&] { library.GetValCompo(short_text.data(), 400, 5, 9); }});
    const std::u16string growing = u"1e6;0;0;";  // normalised: "1Meg;0;0;"
    faults.push_back({"CtlValCompo (values cut short)", [&] {
                          growing.copy(short_text.data(), growing.size());
                          short_text[growing.size()] = 0;
                          library.CtlValCompo(short_text.data(), 400, 0, 9);
                      }});
    faults.push_back({"PrintCompo (line cut short)", [&] {
                          double heading = 0, second = 0;
                          std::uint8_t end = 0;
                          library.PrintCompo(0, short_text.data(), 400, 0, 9, 0, &heading, &second,
                                             &end);
                      }});
    for (Way way : {Way::VectoredUnwindingJump, Way::FrameHandler}) {
        for (const FaultCase& c : faults) {
            SCOPED_TRACE(std::string(c.export_name) + ", " + catchers::way_name(way));
            connect();
            window.refuse_buffer(false);
            // A first fault, before the count: what the library keeps from
            // one call to the next (CtlValCompo's write-back text) is taken
            // once, not once a fault.
            ASSERT_EQ(catchers::catch_the_way(way, c.call), kAccessViolation);
            kit::ImportCalls counter(library.module());
            for (int k = 0; k < kFaults; ++k)
                ASSERT_EQ(catchers::catch_the_way(way, c.call), kAccessViolation);
            // The library's runtime grows no block in place.
            EXPECT_EQ(counter.calls_of("realloc"), 0u);
            EXPECT_EQ(counter.heap_allocations(), counter.calls_of("free"));
        }
    }
}

// A fault in the host's own code, while another thread holds the lock,
// reaches the host's handler as it is and leaves that thread's lock alone.
TEST_F(FaultContainment, AFaultOutsideAnyLibraryCallIsNotTouched) {
    for (Way way : {Way::VectoredUnwindingJump, Way::FrameHandler}) {
        SCOPED_TRACE(catchers::way_name(way));
        lock_holder::LockHolder holder(library);
        volatile int* unmapped = page.at<int>();
        EXPECT_EQ(catchers::catch_the_way(way, [&] { *unmapped = 1; }), kAccessViolation);
        EXPECT_TRUE(holder.blocks_until_released([this] {
            WxChar catalogue[400];
            library.GetCompo(catalogue, 400, 9, 0);
        }));
    }
}

// The reference InitParCompo holds on the host's given values while it
// reads them has ended before the elements are written: a fault on an
// element array whose memory is shorter than its count leaves the host's
// reference count as it was.
TEST_F(FaultContainment, AFaultOnTheElementsLeavesTheGivenValuesReferenceCountAsItWas) {
    connect();
    kit::CountedArray<ComponentRecord> components(1);
    kit::CountedArray<double> given(4, 0, 3);
    given[0] = 0, given[1] = 1e-3, given[2] = 0, given[3] = 0;
    kit::CountedArray<ElementRecord> elements(1);
    elements.claim_count(100);  // the host claims more than it allocated
    for (Way way : {Way::VectoredUnwindingJump, Way::FrameHandler}) {
        SCOPED_TRACE(catchers::way_name(way));
        std::uint16_t slot = 1, counter = 0;  // slot 1 lies in the guard page
        EXPECT_EQ(catchers::catch_the_way(way,
                                          [&] {
                                              library.InitParCompo(0, 0, &slot, components.ref(),
                                                                   elements.ref(), 0, &counter, 0,
                                                                   9, given.data(), 1);
                                          }),
                  kAccessViolation);
        EXPECT_EQ(given.header()->RefCount, 3);
        EXPECT_TRUE(lock_is_free());
    }
}

constexpr wchar_t kPlainJumpChild[] = L"WEXLON_FAULTS_PLAIN_JUMP_CHILD";

// Run in a process of its own (the lock stays held there for good): a host
// that jumps out of a fault without unwinding skips every frame's handler,
// so the lock stays with the faulting thread. That thread can still call
// (the lock is re-entrant); every other thread waits. A step export that
// then raises its failure, or faults, on that thread gives back only its own
// hold: the failure is raised once its frame is gone, and the fault's unwind
// leaves the lock once for the one frame.
TEST_F(FaultContainment, APlainLongjmpOutOfAFaultLeavesTheLockHeldForOtherThreads) {
    if (child_process::is_child(kPlainJumpChild)) {
        connect();
        const auto faults = locked_exports();
        const bool faulted =
            catchers::catch_the_way(Way::VectoredPlainJump, faults[2].call) == kAccessViolation;
        const bool held = !lock_is_free(500);
        WxChar catalogue[400] = {};
        library.GetCompo(catalogue, 400, 9, 0);
        const bool same_thread_goes_on = catalogue[0] != 0;
        std::fprintf(stderr, "child: faulted %d, held for others %d, same thread goes on %d\n",
                     faulted, held, same_thread_goes_on);
        // A module list whose host variable lies below 64 KiB: the failure.
        const auto low_modules = reinterpret_cast<HostModuleEntry* const*>(std::uintptr_t{1});
        double result = 0;
        std::uint16_t behaviour = 0;
        OperatingRecord record{};
        const std::vector<FaultCase> failures = {
            {"CalCompo",
             [&] {
                 library.CalCompo(2, nullptr, nullptr, 9, low_modules, 0, nullptr, nullptr, &result,
                                  nullptr, 0, nullptr, 0, 0, 0, 1e-6, 0, nullptr, 0, 0, &behaviour,
                                  nullptr);
             }},
            {"CalOpera",
             [&] {
                 library.CalOpera(nullptr, nullptr, 0, 0, 9, low_modules, 0, 0, &record, 0, 0, 0, 0,
                                  0, 0, nullptr);
             }},
        };
        bool holds_kept = true;
        for (const FaultCase& failure : failures) {
            const bool raised = kit::raises_failure(failure.call);
            const bool held_after_failure = !lock_is_free(500);
            bool contained = false;
            for (const FaultCase& fault : faults)
                if (std::string(fault.export_name) == failure.export_name)
                    contained = catchers::catch_the_way(Way::VectoredUnwindingJump, fault.call) ==
                                kAccessViolation;
            const bool held_after_fault = !lock_is_free(500);
            std::fprintf(stderr, "child: %s raised %d, still held %d; faulted %d, still held %d\n",
                         failure.export_name, raised, held_after_failure, contained,
                         held_after_fault);
            holds_kept =
                holds_kept && raised && held_after_failure && contained && held_after_fault;
        }
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(),
                         faulted && held && same_thread_goes_on && holds_kept ? 0 : 1);
    }
    EXPECT_EQ(child_process::exit_code_of_child(
                  kPlainJumpChild,
                  L"FaultContainment.APlainLongjmpOutOfAFaultLeavesTheLockHeldForOtherThreads"),
              0);
}

}  // namespace
