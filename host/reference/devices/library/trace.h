// The reference host's export calls of set-up, and every call in trace mode,
// go through here: the call runs guarded (a failure raised by the library
// becomes a LibraryFailure), the reports the library sent during it are
// printed, and in trace mode the call is printed with its arguments, its
// result and every watched record field and array element it changed,
// before and after. The solver's untraced CalCompo calls run under the one
// guard of their run instead (LibraryHost::run_guarded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "failure_catcher.h"
#include "host_window.h"

namespace ref {

class LibraryFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line on standard output (UTF-8).
void print_line(const std::string& line);

enum class FieldType { U8, U16, I16, U32, I32, F64, Text };

struct Field {
    std::string name;
    std::size_t offset;
    FieldType type;
    std::size_t units = 0;  // Text: the area's UTF-16 units
};

// The fields of the host records a call may change.
std::span<const Field> element_fields();
std::span<const Field> component_fields();
std::span<const Field> double_field();
std::span<const Field> u16_field();
std::span<const Field> text_field(std::size_t units);

// Memory a call may change: `count` records of `stride` bytes from `base`.
struct Watch {
    std::string name;
    const void* base;
    std::size_t stride;
    std::size_t count;
    std::span<const Field> fields;
    bool indexed = true;  // name[i] rather than name alone
};

class Tracer {
public:
    Tracer(bool enabled, kit::HostWindow& window);

    bool enabled() const { return enabled_; }
    // Runs one export call; `result` describes its result after the call.
    void call(const std::string& name, const std::string& args, const std::vector<Watch>& watches,
              const std::function<void()>& call, const std::function<std::string()>& result);

    // Report texts that arrived since the last look, printed as they come,
    // with the netlist's name of the part whose call they came from.
    void print_new_reports();
    // The part of the calls that follow (null: none); it must outlive them.
    void about(const std::string* part) { part_ = part; }
    int reports_seen() const { return reports_seen_; }

    static std::string number(double value);
    // A time as the messages give it: "0.00278 s".
    static std::string seconds(double t);
    // The message of a call that did not return: what raised or faulted.
    static std::string failure(std::string_view call, const kit::Caught& caught);
    static std::string text(const char16_t* units, std::size_t most);

private:
    void finish(std::string_view name, const kit::Caught& caught);

    bool enabled_;
    kit::HostWindow& window_;
    int reports_seen_ = 0;
    const std::string* part_ = nullptr;
};

}  // namespace ref
