// The .model types the host reads and each one's parameters: their
// defaults and ranges, as SPICE has them. The devices read their values
// through model_value; the netlist reader checks a card against the table.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ref {

struct ModelParameter {
    const char* name;
    const char* alias;  // another name SPICE reads for it, or ""
    double fallback;    // the value when the card does not set it
    double least;       // allowed range, least <= value < most (or <= most when closed)
    double most;
    bool least_open;  // least itself is refused
    const char* what;
};

struct ModelType {
    const char* type;  // lower case, as on the card
    char letter;       // the element that uses it
    const char* what;
    std::span<const ModelParameter> parameters;
    // Parameters other programs write that change nothing at the nominal
    // temperature (temperature coefficients, noise, data-sheet notes):
    // read and ignored, with a notice.
    std::span<const char* const> ignored;
};

const ModelType* find_model_type(std::string_view type);
const ModelType* model_type_of_letter(char letter);

// The parameter of a name or alias, null when the type has none.
const ModelParameter* find_model_parameter(const ModelType& type, std::string_view name);
bool ignored_model_parameter(const ModelType& type, std::string_view name);

// Why the value is out of its range, or nothing.
std::optional<std::string> model_value_problem(const ModelParameter& p, double value);

// The value of a parameter on a card (keys are the canonical names), or
// its default.
double model_value(const std::map<std::string, double>& card, const ModelType& type,
                   std::string_view name);
bool model_sets(const std::map<std::string, double>& card, std::string_view name);

}  // namespace ref
