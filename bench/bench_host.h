// The host side of the benchmark: the library connected with a module list
// that holds the value library and the component manager, the arrays of a
// small circuit (a simple inductor, a mains transformer and an inductor
// over its rating), and the floors' own critical section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit.h"

namespace bench {

// Element slots of the step fixture; every element is owned by the
// component of the same number.
inline constexpr std::int32_t kInductor = 0;
inline constexpr std::int32_t kTransformer = 1;
inline constexpr std::int32_t kOverRated = 2;
inline constexpr std::int32_t kBranch = 1;
inline constexpr std::int32_t kMessagesCapacity = 200;
inline constexpr std::uint16_t kEnglish = 9;

// The floors' lock, entered and left by every floor as the library does
// with its own: a critical section of the floors' own under Windows, the
// native seam's lock in a native build (bench/native).
void floor_enter();
void floor_leave();
// A broken limit in a floor that checks its inputs: leaves the floors' lock
// and raises the library's failure, as the library does. Never reached by
// the benchmark's inputs.
[[noreturn]] void floor_broken();

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    kit::Library library;
    // The host's own entry in the module list: any module handle but 0.
    const char host_module = 0;
    WxHandle value_library = nullptr;

    // The module list as the host builds it: itself and the component
    // manager own a parameter block each, so the manager's switch is element
    // 60 of the parameter blocks; an entry without a module ends the list.
    kit::CountedArray<HostModuleEntry> modules{4};
    // The same with fifteen other modules before the component manager.
    kit::CountedArray<HostModuleEntry> long_modules{17};
    kit::CountedArray<double> blocks{90};

    kit::CountedArray<ComponentRecord> components{3};
    kit::CountedArray<ElementRecord> elements{3};
    kit::CountedArray<double> currents{3}, voltages{3}, solution{3}, previous{3};
    double result = 0;
    std::uint16_t behaviour = 0;
    double time = 0.0013;
    double time_step = 1e-4;
    std::vector<WxChar> messages = std::vector<WxChar>(kMessagesCapacity + 1, 0);
};

}  // namespace bench
