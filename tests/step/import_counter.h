// Counts what a loaded Wexlon.dll asks of the C runtime and of Windows while
// a test runs: its heap allocations, its reads of the regional settings and
// its string-table loads. The library's import table entries are redirected
// to counting forwarders and put back when the counter goes.
#pragma once

#include <cstddef>
#include <vector>

#include "wexlon.h"

namespace steptest {

class ImportCounter {
public:
    explicit ImportCounter(WxHandle library);
    ~ImportCounter();
    ImportCounter(const ImportCounter&) = delete;
    ImportCounter& operator=(const ImportCounter&) = delete;

    void reset();
    std::size_t allocations() const;
    std::size_t locale_reads() const;
    std::size_t text_loads() const;
    // How many import entries were redirected; a test that counts through
    // fewer than all of them would prove nothing.
    std::size_t redirected() const { return patched_.size(); }

private:
    struct Patched {
        void** slot;
        void* original;
    };
    std::vector<Patched> patched_;
};

}  // namespace steptest
