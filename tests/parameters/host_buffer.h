// The library connected as the host connects it, with the project's value
// library in the module list, and a text buffer that ends at a guard page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "kit.h"

namespace params_test {

// A host text buffer of max(text + NUL, capacity) units holding `text`,
// the units after its NUL patterned, the last unit right before a guard
// page: a write at or beyond the capacity's end either faults or shows.
class HostBuffer {
public:
    HostBuffer(const std::u16string& text, std::int32_t capacity)
        : units_(std::max<std::size_t>(text.size() + 1, capacity > 0 ? capacity : 0)),
          buffer_(units_, 0x5A) {
        text.copy(buffer_.data(), text.size());
        buffer_[text.size()] = 0;
        before_ = contents();
    }

    WxChar* data() { return buffer_.data(); }
    std::u16string text() const { return std::u16string(buffer_.data()); }
    std::u16string contents() const { return std::u16string(buffer_.data(), units_); }
    bool untouched() const { return contents() == before_; }
    // No unit from `from` onwards changed.
    bool untouched_from(std::size_t from) const {
        return contents().substr(from) == before_.substr(from);
    }

private:
    std::size_t units_;
    kit::GuardedBuffer<WxChar> buffer_;
    std::u16string before_;
};

class Connected : public ::testing::Test {
protected:
    kit::Library library;
    kit::HostWindow window;

    void SetUp() override { connect_value_library(kit::value_library()); }

    // The host's modules, with `module` as the value library's entry.
    void connect_value_library(WxHandle module) {
        kit::CountedArray<HostModuleEntry> modules(3);
        modules[0] = kit::module_entry(u"host.exe", 1);
        modules[1] = kit::module_entry(u"partmgr.dll",
                                       reinterpret_cast<std::uint64_t>(kit::component_manager()));
        modules[2] = kit::module_entry(u"valconv.dll", reinterpret_cast<std::uint64_t>(module));
        library.PElectro(nullptr, window.handle(), 9, modules.ref());
        ASSERT_TRUE(window.texts().empty());
    }

    bool lock_is_free() {
        return kit::finishes_on_other_thread([&] {
            WxChar sheet[4];
            library.GetValCompo(sheet, 4, 7, 9);
        });
    }
};

}  // namespace params_test
