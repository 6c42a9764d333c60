// Several host threads at once, as a host with a simulation thread, an
// editor and a printer runs them: each worker, one per kind, calls the
// locking and the lock-free exports over and over with its own language and
// its own records, calls that raise the failure and a call that reports
// among them, while one thread reconnects with PElectro (varying module
// lists, some of which report, report windows and languages) and one
// switches the decimal separator. Every result must be what the same call
// gives alone, with the separator of either setting; texts must come in the worker's own language,
// except where a call fetches its texts in whatever language ActiveLanguage
// holds at that moment (PrintCompo, TypeCompoVisual, NumChgCompo, and the
// texts of any call while PrintCompo stores its language outside the lock):
// there each text must be one of the languages in play. No call may fail or
// hang but those that must fail, and every report must arrive whole at a
// report window. The run time is WEXLON_STRESS_MS (2000 ms by default).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit.h"

// g++ 12 at -O3 warns of an overlap in std::string's appends that cannot
// happen (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

constexpr std::array<std::uint16_t, 7> kLanguages = {9, 12, 7, 10, 16, 22, 25};
constexpr std::array<std::uint16_t, 7> kKinds = {0, 1, 2, 3, 4, 5, 6};
const std::u16string kReportOne = u"0101;Wexlon.dll; Handle=0, error = 1";
const std::u16string kReportFive = u"0101;Wexlon.dll; TVal=false, error = 5";
constexpr std::uint32_t kOwnTag = 0x0BADF00D;
constexpr std::int32_t kText = 600;
constexpr std::size_t kSlots = 12;
constexpr std::int32_t kBranch = 1;

std::chrono::milliseconds run_time() {
    const char* ms = std::getenv("WEXLON_STRESS_MS");
    return std::chrono::milliseconds(ms != nullptr ? std::atoi(ms) : 2000);
}

// The value texts of one component of each kind; the ratings are low enough
// that every check request destroys the part and appends its message.
std::vector<std::u16string> value_texts(std::uint16_t kind) {
    switch (kind) {
        case 0:
            return {u"1m", u"1m", u"0"};
        case 1:
            return {u"1m", u"1m", u"0", u"50"};
        case 2:
            return {u"220", u"12", u"1m", u"50"};
        case 3:
        case 4:
            return {u"1m", u"4m", u"0.98", u"60", u"60"};
        default:
            return {u"1m", u"4m", u"2", u"0.98", u"60", u"60"};
    }
}

std::u16string entered_values(std::uint16_t kind) {
    std::u16string list;
    for (const std::u16string& v : value_texts(kind)) list += v + u";";
    // The turns ratio does not fit the windings and is computed anew, with
    // the separator of the moment.
    if (kind == 5 || kind == 6) list = u"1m;4m;1;0.98;60;60;";
    return list;
}

std::u16string text_of(const std::vector<WxChar>& buffer) { return buffer.data(); }

template <class T>
std::string bytes_of(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The export calls of one round, the failing and the reporting ones
// included.
constexpr unsigned kCallsPerRound = 18;

// Everything one round of calls gives back.
struct Round {
    std::u16string catalogue, sheet, checked, message, print_heading, unit, prefix;
    std::string elements, operating, numbers;
    bool operator==(const Round&) const = default;
};

// The host's records and buffers of one worker, its component of one kind.
class Worker {
public:
    Worker(kit::Library& library, const kit::CountedArray<HostModuleEntry>& modules,
           std::uint16_t kind, std::uint16_t number)
        : library_(library), modules_(modules), kind_(kind) {
        auto& part = components_[0];
        std::memset(static_cast<void*>(&part), 0, sizeof part);
        part.ModelTag = kOwnTag;
        part.Kind = kind;
        part.Number = number;
        part.AdjustedValue = 0;
        const auto texts = value_texts(kind);
        for (std::size_t i = 0; i < texts.size(); ++i)
            kit::set_area_text(part.ValueText[i], texts[i]);
        for (std::size_t i = 0; i < parameters_.size(); ++i) parameters_[i] = 0;
    }

    Round round(std::uint16_t language) {
        Round r;
        std::vector<WxChar> text(kText, 0);
        // Calls that must raise the failure: no room, an index outside the
        // array, a null sheet, a list shorter than the kind's.
        const auto outcome = [](const std::function<void()>& call) {
            return kit::outcome_name(kit::call_guarded(call, 0).outcome);
        };
        r.numbers += outcome([&] { library_.GetCompo(text.data(), 0, language, 0); });
        r.numbers +=
            outcome([&] { library_.MakeCompo(0, 5, components_.ref(), 0, 0, 0, language); });
        r.numbers += outcome([&] { library_.GetValCompo(nullptr, kText, kind_, language); });
        r.numbers += outcome([&] {
            std::u16string shorter = u"1m;";
            library_.CtlValCompo(shorter.data(), 4, kind_, language);
        });
        // Given values announced but absent: report 5 to the window of the
        // connection at that moment, and 0.
        std::uint16_t no_slot = 0, no_counter = 0;
        r.numbers +=
            std::to_string(library_.InitParCompo(0, 0, &no_slot, components_.ref(), elements_.ref(),
                                                 0, &no_counter, 0, language, nullptr, 1));
        library_.GetCompo(text.data(), kText, language, 0);
        r.catalogue = text_of(text);
        library_.GetValCompo(text.data(), kText, kind_, language);
        r.sheet = text_of(text);
        const std::u16string entered = entered_values(kind_);
        std::copy(entered.begin(), entered.end() + 1, text.begin());
        library_.CtlValCompo(text.data(), kText, kind_, language);
        r.checked = text_of(text);

        library_.MakeCompo(0, 0, components_.ref(), 0, 0, 0, language);
        library_.NumChgCompo(0, 0, 0, components_.ref(), 0, 0);
        r.prefix = components_[0].NamePrefix;

        std::uint16_t slot = 0, counter = 40;
        for (std::size_t i = 0; i < kSlots; ++i)
            std::memset(static_cast<void*>(&elements_[i]), 0, sizeof(ElementRecord));
        r.numbers += std::to_string(library_.InitParCompo(
            0, 0, &slot, components_.ref(), elements_.ref(), 0, &counter, 0, language, nullptr, 0));
        r.numbers += " " + std::to_string(slot) + " " + std::to_string(counter);
        for (std::size_t i = 0; i < kSlots; ++i) r.elements += bytes_of(elements_[i]);

        for (std::size_t b = 0; b < 4; ++b) {
            currents_[b] = voltages_[b] = 0;
            solution_[b] = 2.0;
            previous_[b] = 0.5;
        }
        std::vector<WxChar> messages(kText + 1, 0);
        double result = 0;
        std::uint16_t behaviour = 0;
        library_.CalCompo(5, components_.ref(), elements_.ref(), language, modules_.ref(), 0,
                          currents_.ref(), voltages_.ref(), &result, solution_.ref(), kBranch,
                          previous_.ref(), 0, 0.001, 0, 1e-6, 0, messages.data(), kText, 0,
                          &behaviour, parameters_.ref());
        r.message = text_of(messages);
        r.numbers += " " + std::to_string(result) + " " + std::to_string(behaviour) + " " +
                     std::to_string(currents_[kBranch]);

        auto operating = kit::patterned<OperatingRecord>();
        library_.CalOpera(components_.ref(), elements_.ref(), 0, 0, language, modules_.ref(), 0, 0,
                          &operating, 0, 0, 0, 0, 0, 0, parameters_.ref());
        r.operating = bytes_of(operating);

        auto visual = kit::patterned<VisualRecord>();
        r.numbers += " " + std::to_string(library_.TypeCompoVisual(&components_[0], &visual, 0));
        std::size_t unit_length = 0;
        while (unit_length < 31 && visual.UnitText[unit_length] != 0) ++unit_length;
        r.unit.assign(visual.UnitText, unit_length);

        double heading = 0, second = 0;
        std::uint8_t end = 0;
        library_.PrintCompo(0, text.data(), kText, 0, language, 0, &heading, &second, &end);
        r.print_heading = text_of(text);

        std::array<std::uint8_t, 256> name{};
        library_.Identity(name.data(), 255, name.data(), 255, name.data(), 255, name.data(), 255,
                          name.data(), 255);
        r.numbers += " " + std::string(reinterpret_cast<const char*>(name.data() + 1), name[0]);
        WxHandle picture = nullptr;
        library_.ImagCompo(kind_ + 1, &picture, 0);
        r.numbers += picture != nullptr ? " picture" : " none";
        library_.SupImage(&picture);
        return r;
    }

private:
    kit::Library& library_;
    const kit::CountedArray<HostModuleEntry>& modules_;
    std::uint16_t kind_;
    kit::CountedArray<ComponentRecord> components_{1};
    kit::CountedArray<ElementRecord> elements_{kSlots};
    kit::CountedArray<double> currents_{4}, voltages_{4}, solution_{4}, previous_{4};
    kit::CountedArray<double> parameters_{90};
};

std::vector<std::u16string> pieces(const std::u16string& text) {
    std::vector<std::u16string> list;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find(u';', from)) != std::u16string::npos; from = end + 1)
        list.push_back(text.substr(from, end - from));
    list.push_back(text.substr(from));
    return list;
}

// Each ";"-closed piece of the text (one fetched text each) is that piece of
// one of the texts the call gives alone in a language in play.
bool pieces_in_play(const std::u16string& text, const std::vector<std::u16string>& alone) {
    const auto got = pieces(text);
    for (std::size_t i = 0; i < got.size(); ++i) {
        bool found = false;
        for (const std::u16string& candidate : alone) {
            const auto want = pieces(candidate);
            if (want.size() == got.size() && want[i] == got[i]) found = true;
        }
        if (!found) return false;
    }
    return true;
}

// A destruction message: its start and its end each in a language in play.
bool message_in_play(const std::u16string& text, const std::vector<std::u16string>& alone,
                     const std::u16string& designator) {
    for (const std::u16string& start : alone)
        for (const std::u16string& end : alone) {
            const std::size_t a = start.find(designator), b = end.find(designator);
            if (a == std::u16string::npos || b == std::u16string::npos) continue;
            if (text == start.substr(0, a) + end.substr(b)) return true;
        }
    return false;
}

struct Expected {
    // By separator (0 "." and 1 ","), by language in play.
    std::array<std::array<Round, kLanguages.size()>, 2> alone;
};

// What differs from every result alone, or empty.
std::string mismatch(const Round& got, const Expected& e, std::size_t own,
                     const std::u16string& designator) {
    std::vector<std::u16string> catalogues, sheets, messages, units, headings;
    for (const auto& by_language : e.alone)
        for (const Round& r : by_language) {
            catalogues.push_back(r.catalogue);
            sheets.push_back(r.sheet);
            messages.push_back(r.message);
            units.push_back(r.unit);
            headings.push_back(r.print_heading);
        }
    const auto one_of = [](const std::u16string& text, const std::vector<std::u16string>& set) {
        for (const auto& s : set)
            if (s == text) return true;
        return false;
    };
    // The checked values, records and results: those of one separator.
    const auto same_as_alone = [&](auto field) {
        for (const auto& by_language : e.alone)
            if (field(got) == field(by_language[own])) return true;
        return false;
    };
    if (!same_as_alone([](const Round& r) { return r.checked; }))
        return "checked values " + kit::utf8(got.checked);
    if (!same_as_alone([](const Round& r) { return r.elements; })) return "elements";
    if (!same_as_alone([](const Round& r) { return r.operating; })) return "operating values";
    if (!same_as_alone([](const Round& r) { return r.numbers; })) return "results " + got.numbers;
    if (!same_as_alone([](const Round& r) { return r.prefix; })) return "name prefix";
    if (!pieces_in_play(got.catalogue, catalogues)) return "catalogue";
    if (!pieces_in_play(got.sheet, sheets)) return "sheet";
    if (!(got.message.empty() ? messages[0].empty()
                              : message_in_play(got.message, messages, designator)))
        return "destruction message";
    if (!one_of(got.unit, units)) return "unit of the adjustment control";
    if (!one_of(got.print_heading, headings)) return "listing heading";
    return {};
}

// The connections the reconnecting thread cycles through: module lists in
// other orders, without the component manager, empty, or with an entry
// without a handle before the value library (report 1, nothing stored).
struct Connection {
    std::vector<std::pair<std::u16string, std::uint64_t>> entries;
    bool reports;
};

std::vector<Connection> connections() {
    const auto valconv = reinterpret_cast<std::uint64_t>(kit::value_library());
    const auto partmgr = reinterpret_cast<std::uint64_t>(kit::component_manager());
    return {
        {{{u"host.exe", 1}, {u"valconv.dll", valconv}, {u"partmgr.dll", partmgr}}, false},
        {{{u"VALCONV.DLL", valconv}}, false},
        {{{u"partmgr.dll", partmgr}, {u"ValConv.dll", valconv}}, false},
        {{}, false},
        {{{u"host.exe", 1}, {u"a.dll", 0}, {u"valconv.dll", valconv}}, true},
    };
}

TEST(Stress, ConcurrentCallsGiveWhatEachGivesAloneAndNeverHangOrFail) {
    kit::Library library;
    kit::HostWindow window, other_window;
    kit::CountedArray<HostModuleEntry> modules(3);
    modules[0] = kit::module_entry(u"host.exe", 1, 8);
    modules[1] =
        kit::module_entry(u"valconv.dll", reinterpret_cast<std::uint64_t>(kit::value_library()));
    modules[2] = kit::module_entry(u"partmgr.dll",
                                   reinterpret_cast<std::uint64_t>(kit::component_manager()), 8);
    library.PElectro(nullptr, window.handle(), 9, modules.ref());
    const std::wstring separator_before = kit::DecimalSeparator::current();

    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<Expected> expected(kKinds.size());
    for (std::size_t w = 0; w < kKinds.size(); ++w) {
        workers.push_back(std::make_unique<Worker>(library, modules, kKinds[w],
                                                   static_cast<std::uint16_t>(w + 1)));
        for (int s = 0; s < 2; ++s) {
            kit::DecimalSeparator::set(s == 0 ? L"." : L",");
            for (std::size_t l = 0; l < kLanguages.size(); ++l)
                expected[w].alone[s][l] = workers[w]->round(kLanguages[l]);
        }
    }
    kit::DecimalSeparator::set(separator_before.c_str());
    // The rounds alone differ where they should, or the test proves little.
    ASSERT_NE(expected[0].alone[0][0].catalogue, expected[0].alone[0][1].catalogue);
    ASSERT_NE(expected[5].alone[0][0].checked, expected[5].alone[1][0].checked);
    ASSERT_NE(expected[3].alone[0][0].checked, expected[3].alone[1][0].checked);
    ASSERT_FALSE(expected[0].alone[0][0].message.empty());
    ASSERT_NE(expected[0].alone[0][0].numbers.find("raised the library failure"),
              std::string::npos);
    const std::vector<std::u16string> alone_reports = window.texts();
    ASSERT_EQ(alone_reports.size(), kKinds.size() * 2 * kLanguages.size());
    for (const auto& text : alone_reports) ASSERT_EQ(kit::utf8(text), kit::utf8(kReportFive));
    window.clear();

    // The reconnecting thread's lists, windows and languages.
    std::vector<std::unique_ptr<kit::CountedArray<HostModuleEntry>>> lists;
    std::vector<bool> list_reports;
    for (const Connection& c : connections()) {
        lists.push_back(std::make_unique<kit::CountedArray<HostModuleEntry>>(c.entries.size()));
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            (*lists.back())[i] = kit::module_entry(c.entries[i].first, c.entries[i].second, 8);
        list_reports.push_back(c.reports);
    }
    const WxHandle windows[] = {window.handle(), other_window.handle(), nullptr};

    std::atomic<bool> stop{false};
    std::vector<std::string> findings(kKinds.size());
    std::vector<unsigned> rounds(kKinds.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < kKinds.size(); ++w)
        threads.emplace_back([&, w] {
            const std::u16string designator = u"Ind" + kit::utf16(std::to_string(w + 1));
            while (!stop.load() && findings[w].empty()) {
                const Round got = workers[w]->round(kLanguages[w]);
                findings[w] = mismatch(got, expected[w], w, designator);
                ++rounds[w];
            }
        });
    unsigned reconnects = 0, switches = 0, reporting_reconnects = 0;
    threads.emplace_back([&] {
        while (!stop.load()) {
            const std::size_t list = reconnects % lists.size();
            const WxHandle to = windows[(reconnects / lists.size()) % 3];
            const std::uint16_t language = kLanguages[(reconnects / 3) % kLanguages.size()];
            library.PElectro(nullptr, to, language, lists[list]->ref());
            if (list_reports[list] && to != nullptr) ++reporting_reconnects;
            ++reconnects;
            std::this_thread::yield();
        }
    });
    threads.emplace_back([&] {
        while (!stop.load()) {
            kit::DecimalSeparator::set(switches % 2 == 0 ? L"," : L".");
            ++switches;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(run_time());
    stop.store(true);
    for (std::thread& t : threads) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    kit::DecimalSeparator::set(separator_before.c_str());
    library.PElectro(nullptr, window.handle(), 9, modules.ref());

    unsigned all_rounds = 0;
    for (std::size_t w = 0; w < kKinds.size(); ++w) {
        EXPECT_EQ(findings[w], "") << "worker " << w << " (kind " << kKinds[w] << ", language "
                                   << kLanguages[w] << ") after " << rounds[w] << " rounds";
        EXPECT_GT(rounds[w], 0u);
        all_rounds += rounds[w];
    }
    EXPECT_GT(reconnects, 0u);
    EXPECT_GT(switches, 1u);
    // Every report arrived whole at one of the two windows: report 1 of a
    // reconnect, report 5 of a worker's round (dropped while the connection
    // had no window).
    unsigned ones = 0, fives = 0;
    for (const kit::HostWindow* w : {&window, &other_window})
        for (const std::u16string& text : w->texts()) {
            ones += text == kReportOne;
            fives += text == kReportFive;
            EXPECT_TRUE(text == kReportOne || text == kReportFive) << kit::utf8(text);
        }
    EXPECT_EQ(ones, reporting_reconnects);
    EXPECT_GT(fives, 0u);
    EXPECT_LE(fives, all_rounds);
    std::printf(
        "load: %zu workers + 2 threads, %u rounds (%u calls) and %u reconnects in %.1f s; "
        "reports 1: %u, reports 5: %u; separator switches %u\n",
        kKinds.size(), all_rounds, all_rounds * kCallsPerRound, reconnects, seconds, ones, fives,
        switches);
}

}  // namespace
