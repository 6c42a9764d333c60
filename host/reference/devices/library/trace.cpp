#include "devices/library/trace.h"

#include <cstdio>
#include <cstring>

#include "records.h"
#include "wexlon.h"

namespace ref {

namespace {

std::vector<Field> make_element_fields() {
    std::vector<Field> f = {
        {"ModelTag", offsetof(ElementRecord, ModelTag), FieldType::U32},
        {"ElementType", offsetof(ElementRecord, ElementType), FieldType::U16},
        {"ComponentIndex", offsetof(ElementRecord, ComponentIndex), FieldType::U32},
        {"ControlOffset", offsetof(ElementRecord, ControlOffset), FieldType::I32},
        {"ElementNumber", offsetof(ElementRecord, ElementNumber), FieldType::U16},
        {"TerminalCount", offsetof(ElementRecord, TerminalCount), FieldType::U16},
        {"Term0LinkTag", offsetof(ElementRecord, Term0LinkTag), FieldType::U32},
        {"Term0LinkNumber", offsetof(ElementRecord, Term0LinkNumber), FieldType::U16},
        {"Term0LinkTerminal", offsetof(ElementRecord, Term0LinkTerminal), FieldType::U8},
        {"Term1LinkTag", offsetof(ElementRecord, Term1LinkTag), FieldType::U32},
        {"Term1LinkNumber", offsetof(ElementRecord, Term1LinkNumber), FieldType::U16},
        {"Term1LinkTerminal", offsetof(ElementRecord, Term1LinkTerminal), FieldType::U8},
        {"Term0Pin", offsetof(ElementRecord, Term0Pin), FieldType::I16},
        {"Term1Pin", offsetof(ElementRecord, Term1Pin), FieldType::I16},
    };
    for (std::size_t i = 0; i < 10; ++i)
        f.push_back({"Values[" + std::to_string(i) + "]", offsetof(ElementRecord, Values) + 8 * i,
                     FieldType::F64});
    return f;
}

std::vector<Field> make_component_fields() {
    std::vector<Field> f = {
        {"ModelTag", offsetof(ComponentRecord, ModelTag), FieldType::U32},
        {"Kind", offsetof(ComponentRecord, Kind), FieldType::U16},
        {"NamePrefix", offsetof(ComponentRecord, NamePrefix), FieldType::Text, 10},
        {"Number", offsetof(ComponentRecord, Number), FieldType::U16},
        {"AdjustedValue", offsetof(ComponentRecord, AdjustedValue), FieldType::F64},
    };
    for (std::size_t i = 0; i < 20; ++i)
        f.push_back({"ValueText[" + std::to_string(i) + "]",
                     offsetof(ComponentRecord, ValueText) + 32 * i, FieldType::Text, 16});
    return f;
}

std::size_t field_bytes(const Field& f) {
    switch (f.type) {
        case FieldType::U8:
            return 1;
        case FieldType::U16:
        case FieldType::I16:
            return 2;
        case FieldType::U32:
        case FieldType::I32:
            return 4;
        case FieldType::F64:
            return 8;
        case FieldType::Text:
            return 2 * f.units;
    }
    return 0;
}

template <class T>
T read(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string show(const Field& f, const unsigned char* p) {
    switch (f.type) {
        case FieldType::U8:
            return std::to_string(read<std::uint8_t>(p));
        case FieldType::U16:
            return std::to_string(read<std::uint16_t>(p));
        case FieldType::I16:
            return std::to_string(read<std::int16_t>(p));
        case FieldType::U32: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", read<std::uint32_t>(p));
            return hex;
        }
        case FieldType::I32:
            return std::to_string(read<std::int32_t>(p));
        case FieldType::F64:
            return Tracer::number(read<double>(p));
        case FieldType::Text: {
            std::vector<char16_t> units(f.units);
            std::memcpy(units.data(), p, 2 * f.units);
            return Tracer::text(units.data(), f.units);
        }
    }
    return "?";
}

}  // namespace

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

std::span<const Field> element_fields() {
    static const std::vector<Field> fields = make_element_fields();
    return fields;
}

std::span<const Field> component_fields() {
    static const std::vector<Field> fields = make_component_fields();
    return fields;
}

std::span<const Field> double_field() {
    static const Field f[] = {{"", 0, FieldType::F64}};
    return f;
}

std::span<const Field> u16_field() {
    static const Field f[] = {{"", 0, FieldType::U16}};
    return f;
}

std::span<const Field> text_field(std::size_t units) {
    // One table per capacity in use; they live for the program.
    static std::vector<std::vector<Field>> tables;
    for (const auto& t : tables)
        if (t[0].units == units) return t;
    tables.push_back({{"", 0, FieldType::Text, units}});
    return tables.back();
}

Tracer::Tracer(bool enabled, kit::HostWindow& window) : enabled_(enabled), window_(window) {}

std::string Tracer::number(double value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
}

std::string Tracer::seconds(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g s", t);
    return buf;
}

std::string Tracer::text(const char16_t* units, std::size_t most) {
    std::size_t n = 0;
    while (n < most && units[n] != 0) ++n;
    return "\"" + kit::utf8(std::u16string_view(units, n)) + "\"";
}

void Tracer::print_new_reports() {
    // Called after every export call: only copy the texts when one arrived.
    if (window_.text_count() == static_cast<std::size_t>(reports_seen_)) return;
    const auto texts = window_.texts();
    for (std::size_t i = static_cast<std::size_t>(reports_seen_); i < texts.size(); ++i)
        print_line("  report from the library" + (part_ ? " on " + *part_ : std::string()) + ": " +
                   kit::utf8(texts[i]));
    reports_seen_ = static_cast<int>(texts.size());
}

void Tracer::call(const std::string& name, const std::string& args,
                  const std::vector<Watch>& watches, const std::function<void()>& call,
                  const std::function<std::string()>& result) {
    std::vector<std::vector<unsigned char>> before;
    if (enabled_) {
        print_line("> " + name + "(" + args + ")");
        for (const Watch& w : watches) {
            const auto* p = static_cast<const unsigned char*>(w.base);
            before.emplace_back(p, p + w.stride * w.count);
        }
    }
    const kit::Caught caught = kit::call_guarded(call, 0);
    if (enabled_) {
        if (caught.outcome == kit::Outcome::Returned) print_line("  = " + result());
        for (std::size_t k = 0; k < watches.size(); ++k) {
            const Watch& w = watches[k];
            const auto* now = static_cast<const unsigned char*>(w.base);
            for (std::size_t i = 0; i < w.count; ++i)
                for (const Field& f : w.fields) {
                    const std::size_t at = i * w.stride + f.offset;
                    if (std::memcmp(before[k].data() + at, now + at, field_bytes(f)) == 0) continue;
                    std::string label = w.name;
                    if (w.indexed) label += "[" + std::to_string(i) + "]";
                    if (!f.name.empty()) label += "." + f.name;
                    print_line("  " + label + ": " + show(f, before[k].data() + at) + " -> " +
                               show(f, now + at));
                }
        }
    }
    finish(name, caught);
}

std::string Tracer::failure(std::string_view call, const kit::Caught& caught) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", caught.code);
    return std::string(call) + " " + kit::outcome_name(caught.outcome) + " (exception " + code +
           ")" +
           (caught.outcome == kit::Outcome::Raised ? ": a limit of the call was broken"
                                                   : ": a fault inside the library");
}

void Tracer::finish(std::string_view name, const kit::Caught& caught) {
    print_new_reports();
    if (caught.outcome != kit::Outcome::Returned) throw LibraryFailure(failure(name, caught));
}

}  // namespace ref
