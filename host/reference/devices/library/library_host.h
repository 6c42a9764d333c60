// The reference host's side of the library: it loads Wexlon.dll and its
// siblings, connects with PElectro to its own message-only window, checks
// the parts' values with CtlValCompo, expands the parts with InitParCompo
// and computes the library's own elements through CalCompo, exactly as the
// host simulator drives them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/transient.h"
#include "circuit/circuit.h"
#include "counted_array.h"
#include "devices/library/trace.h"
#include "host_window.h"
#include "library.h"
#include "netlist/netlist.h"

namespace ref {

// The ModelTag the host gives the library's components.
inline constexpr std::uint32_t kComponentModelTag = WX_COMPONENT_MODEL_TAG;
inline constexpr int kMessagesCapacity = 2000;

struct Destruction {
    std::string part;  // the netlist's name
    double first_time = 0;
    std::string first_message;
    int checks = 0;  // check requests that found the rating exceeded
};

class LibraryHost : public LibraryModels {
public:
    LibraryHost(bool trace, std::uint16_t language);

    // Builds the module list from the loaded modules and calls PElectro.
    void connect();
    // The text of a netlist file by the name its places carry (empty: the
    // built-in example), for the places of the parts' values.
    using NetlistText = std::function<std::optional<std::string>(const std::string& file)>;
    // Checks every part's values, stores the checked texts in ValueText and
    // prints what the library normalised (standard output) and replaced (a
    // warning on standard error, with the value's file:line:column when the
    // netlist's text is at hand). Returns the number of replaced values.
    int check_values(const Netlist& netlist, const NetlistText& netlist_text = {});
    // Builds the circuit: the netlist's own devices and the elements that
    // InitParCompo writes for every part, in netlist order. Afterwards the
    // host needs nothing more of the netlist's entries: they may go.
    Circuit build_circuit(const Netlist& netlist);
    void set_manager_switch(int value) { parameters_[30] = value; }
    void attach(BranchArrays& branches) { branches_ = &branches; }

    // Runs the solver under one guard for all its library calls: a failure
    // the library raises (or a fault) in any CalCompo call ends the run
    // with a LibraryFailure that names the call, the element and the time.
    // No call pays for a guard of its own.
    void run_guarded(const std::function<void()>& run);

    // The CalCompo the solver calls, with the export's own signature: a
    // benchmark may put a timing wrapper in its place.
    using CalCompoFunction = decltype(kit::Library::CalCompo);
    CalCompoFunction calcompo() { return need(library_.CalCompo, "CalCompo"); }
    void use_calcompo(CalCompoFunction f) { calcompo_ = f; }

    void begin_solution(bool operating_point) override;
    Linear inductance(const Device& device, int branch, double t, double dt) override;
    double source_voltage(const Device& device, int branch, double t, double dt) override;
    void accept(const Device& device, int branch, double t, double dt) override;

    const std::vector<Destruction>& destructions() const { return destructions_; }
    // The parts whose CalCompo results grew beyond any circuit's (where a
    // solution that is not finite comes from), each with its values and
    // its largest result; empty when there are none.
    std::string parts_beyond_circuits() const;
    int calcompo_calls() const { return calcompo_calls_; }

private:
    template <class F>
    static F* need(F* export_function, const char* name) {
        if (export_function == nullptr)
            throw LibraryFailure(std::string("this Wexlon.dll has no export ") + name);
        return export_function;
    }
    // Writes the component's record and expands it; returns whether the
    // library reads more of the record than zeros during the time steps.
    bool expand_part(std::size_t component, Circuit& circuit, std::uint16_t& slot,
                     std::uint16_t& counter);
    std::vector<std::string> sheet_names(int kind);
    // The number of a text in engineering notation, through the value
    // library's StrVakToFloat; NaN when it is no value (or the library is
    // absent).
    double engineering_value(const std::string& text);
    // The user's decimal separator, which the library's plain numbers use.
    char decimal_separator();
    std::optional<double> read_value(const std::string& text, int kind, std::size_t position);
    std::string replacement_reason(const std::string& typed, int kind, std::size_t position,
                                   const std::vector<std::string>& checked, bool by_default,
                                   const std::string& unit);
    // "file:line:column" of a part's value in the netlist.
    std::string value_place(const Entry& part, std::size_t position);
    NetlistText netlist_text_;
    std::map<std::string, std::optional<std::string>> source_texts_;
    struct CalOutcome {
        double result;
        std::uint16_t behaviour;
    };
    CalOutcome cal(std::uint16_t request, const Device& device, int branch, double t, double dt);
    void trace_cal(const Device& device);
    // The part of a library element as the netlist has it, with its checked
    // values, for the messages about it.
    std::string part_description(int component) const;
    // A LibraryFailure naming the part when CalCompo gave a value that is
    // not finite; else the value may be the part's largest so far.
    void check_result(const Device& device, const char* what, double value, double t);
    struct Largest {
        double value = 0;
        const char* what = "";
        double time = 0;
    };
    std::vector<Largest> largest_;  // per part: its largest CalCompo result
    void run_calcompo();

    kit::Library library_;
    kit::HostWindow window_;
    Tracer tracer_;
    std::uint16_t language_;
    std::vector<std::pair<std::u16string, void*>> siblings_;
    std::unique_ptr<kit::CountedArray<HostModuleEntry>> modules_;
    // ParameterBlocks: the host's block 0 and the component manager's block.
    kit::CountedArray<double> parameters_{60, 0};
    // The parts' entries, from the values' check to the expansion.
    std::vector<const Entry*> parts_;
    // What the run's messages say of a part, kept past the expansion.
    struct PartNote {
        std::string name;
        Place place;
        int kind = 0;
    };
    std::vector<PartNote> notes_;
    // A kind's sheet (names, defaults, units), asked of the library once.
    std::map<int, std::vector<std::string>> sheets_;
    std::vector<std::string> checked_values_;  // a part's checked list, "1m;0;0"
    std::unique_ptr<kit::CountedArray<ComponentRecord>> components_;
    std::unique_ptr<kit::CountedArray<ElementRecord>> elements_;
    BranchArrays* branches_ = nullptr;
    std::vector<char16_t> messages_ = std::vector<char16_t>(kMessagesCapacity + 1, 0);
    std::map<int, std::size_t> destroyed_;  // component -> index in destructions_
    std::vector<Destruction> destructions_;
    int calcompo_calls_ = 0;
    // The CalCompo call under way, kept for the trace and for the message
    // of a failure. The traced call is one function object made once.
    struct CalArguments {
        std::uint16_t request;
        std::int32_t slot, branch;
        double time, time_step;
        double result;
        std::uint16_t behaviour;
        std::uint8_t returned;
    };
    CalArguments cal_{};
    const Device* calling_ = nullptr;
    bool in_call_ = false;  // a library call is under way
    CalCompoFunction calcompo_ = nullptr;
    const std::function<void()> calcompo_call_ = [this] { run_calcompo(); };
};

}  // namespace ref
