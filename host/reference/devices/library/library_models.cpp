// The library's own elements at every step, through CalCompo: an inductance
// is linearised with two probes of request 2 (its current is affine in the
// branch voltage), the mains transformer's voltage comes from request 1, and
// request 5 after every accepted step runs the destruction check.
#include <cmath>
#include <cstdio>

#include "devices/library/library_host.h"
#include "records.h"

namespace ref {

namespace {

std::string value_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

void LibraryHost::run_calcompo() {
    BranchArrays& br = *branches_;
    CalArguments& a = cal_;
    a.returned =
        calcompo_(a.request, components_->ref(), elements_->ref(), language_, modules_->ref(),
                  a.slot, br.currents.ref(), br.voltages.ref(), &a.result, br.solution.ref(),
                  a.branch, br.previous.ref(), 0, a.time, 0, a.time_step, 0, messages_.data(),
                  kMessagesCapacity, 0, &a.behaviour, parameters_.ref());
}

LibraryHost::CalOutcome LibraryHost::cal(std::uint16_t request, const Device& device, int b,
                                         double t, double dt) {
    if (calcompo_ == nullptr) calcompo_ = need(library_.CalCompo, "CalCompo");
    cal_ = {request, device.slot, b, t, dt, 0.0, 0, 0};
    calling_ = &device;
    tracer_.about(&notes_[device.component].name);
    ++calcompo_calls_;
    // The solver's loop: no text, no record copies and no guard of its own
    // (run_guarded holds one for the run) when nothing is traced.
    if (!tracer_.enabled()) {
        in_call_ = true;
        run_calcompo();
        in_call_ = false;
        tracer_.print_new_reports();
    } else {
        trace_cal(device);
    }
    return {cal_.result, cal_.behaviour};
}

void LibraryHost::run_guarded(const std::function<void()>& run) {
    in_call_ = false;
    const kit::Caught caught = kit::call_guarded(run, 0);
    if (caught.outcome == kit::Outcome::Returned) return;
    tracer_.print_new_reports();
    if (!in_call_ || calling_ == nullptr) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", caught.code);
        throw LibraryFailure(std::string("a fault in the host's own code, outside any library "
                                         "call (exception ") +
                             code + ")");
    }
    in_call_ = false;
    char at[48];
    std::snprintf(at, sizeof at, " at t = %.6g s", cal_.time);
    throw LibraryFailure(Tracer::failure("CalCompo request " + std::to_string(cal_.request) +
                                             " for " + calling_->name + " (element " +
                                             std::to_string(cal_.slot) + ")" + at,
                                         caught));
}

void LibraryHost::trace_cal(const Device& device) {
    BranchArrays& br = *branches_;
    const int b = cal_.branch;
    const std::string at = "[" + std::to_string(b) + "]";
    const std::vector<Watch> watches = {
        {"Currents", br.currents.data(), 8, br.currents.size(), double_field()},
        {"Voltages", br.voltages.data(), 8, br.voltages.size(), double_field()},
        {"Solution", br.solution.data(), 8, br.solution.size(), double_field()},
        {"PreviousCurrents", br.previous.data(), 8, br.previous.size(), double_field()},
        {"Result", &cal_.result, 8, 1, double_field(), false},
        {"Behaviour", &cal_.behaviour, 2, 1, u16_field(), false},
        {"Messages", messages_.data(), 2 * messages_.size(), 1, text_field(messages_.size()),
         false},
        {"ParameterBlocks", parameters_.data(), 8, parameters_.size(), double_field()},
        {"Components", components_->data(), sizeof(ComponentRecord), components_->size(),
         component_fields()}};
    const std::string args =
        "Request=" + std::to_string(cal_.request) + ", ElementIndex=" + std::to_string(cal_.slot) +
        " (" + device.name + "), Branch=" + std::to_string(b) + ", Solution" + at + "=" +
        Tracer::number(br.solution[b]) + ", PreviousCurrents" + at + "=" +
        Tracer::number(br.previous[b]) + ", Time=" + Tracer::number(cal_.time) +
        ", TimeStep=" + Tracer::number(cal_.time_step) + ", Language=" + std::to_string(language_) +
        ", MessagesCapacity=" + std::to_string(kMessagesCapacity) +
        ", ModeValue=" + Tracer::number(parameters_[19]) +
        ", ManagerSwitch=" + Tracer::number(parameters_[30]);
    tracer_.call("CalCompo", args, watches, calcompo_call_,
                 [&] { return std::to_string(cal_.returned); });
}

std::string LibraryHost::part_description(int component) const {
    const PartNote& part = notes_[component];
    const std::string& values = checked_values_[component];
    return part.name + " (" +
           (part.place.file.empty() ? "built-in example" : part.place.file.str()) + ":" +
           std::to_string(part.place.line) + ":" + std::to_string(part.place.column) + ", kind " +
           std::to_string(part.kind) + ", values \"" + values + "\" as checked)";
}

void LibraryHost::check_result(const Device& device, const char* what, double value, double t) {
    if (!std::isfinite(value))
        throw LibraryFailure(part_description(device.component) + ": CalCompo gave " + what +
                             " of " + value_text(value) + " at t = " + Tracer::seconds(t) +
                             ": the part's values make the solution non-finite");
    if (largest_.size() < notes_.size()) largest_.resize(notes_.size());
    Largest& l = largest_[device.component];
    if (std::abs(value) > std::abs(l.value)) l = {value, what, t};
}

std::string LibraryHost::parts_beyond_circuits() const {
    // A conductance, current or voltage this large belongs to no circuit:
    // the part's values drive the solution out of the doubles' range.
    constexpr double kBeyond = 1e100;
    std::string said;
    for (std::size_t c = 0; c < largest_.size(); ++c) {
        const Largest& l = largest_[c];
        if (std::abs(l.value) < kBeyond) continue;
        said += std::string(said.empty() ? "" : "; ") + part_description(static_cast<int>(c)) +
                ": CalCompo gave " + l.what + " of " + Tracer::number(l.value) +
                " at t = " + Tracer::seconds(l.time);
    }
    return said;
}

Linear LibraryHost::inductance(const Device& device, int b, double t, double dt) {
    BranchArrays& br = *branches_;
    br.solution[b] = 0.0;
    const double at_zero = cal(2, device, b, t, dt).result;
    br.solution[b] = 1.0;
    const double at_one = cal(2, device, b, t, dt).result;
    check_result(device, "a history current", at_zero, t);
    check_result(device, "a conductance", at_one - at_zero, t);
    return {at_one - at_zero, at_zero};
}

double LibraryHost::source_voltage(const Device& device, int b, double t, double dt) {
    // The source's own current from the step before; its voltage does not
    // depend on it.
    branches_->solution[b] = branches_->currents[b];
    const double voltage = cal(1, device, b, t, dt).result;
    check_result(device, "a voltage", voltage, t);
    return voltage;
}

void LibraryHost::accept(const Device& device, int b, double t, double dt) {
    messages_[0] = 0;
    cal(5, device, b, t, dt);
    if (messages_[0] == 0) return;
    const std::string message = kit::utf8(std::u16string(messages_.data()));
    auto found = destroyed_.find(device.component);
    if (found == destroyed_.end()) {
        found = destroyed_.emplace(device.component, destructions_.size()).first;
        // The netlist's name beside the library's designator, which may
        // differ from it ("lm" is the library's Lm1).
        const std::string& name = notes_[device.component].name;
        destructions_.push_back({name, t, message, 0});
        char when[32];
        std::snprintf(when, sizeof when, "t = %.6g s: ", t);
        print_line(when + name + ": " + message);
    }
    ++destructions_[found->second].checks;
}

}  // namespace ref
