#include "devices/model_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace ref {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// SPICE's diode: the junction's saturation current and emission
// coefficient, the series resistance, the depletion capacitance (CJO at
// zero bias, VJ, M, and FC, where its formula is carried on linearly), the
// transit time of the diffusion charge and the reverse breakdown at BV
// with the current IBV.
constexpr ModelParameter kDiode[] = {
    {"is", "", 1e-14, 0, kInf, true, "saturation current"},
    {"n", "", 1, 0, kInf, true, "emission coefficient"},
    {"rs", "", 0, 0, kInf, false, "series resistance"},
    {"cjo", "cj0", 0, 0, kInf, false, "zero-bias junction capacitance"},
    {"vj", "pb", 1, 0, kInf, true, "junction potential"},
    {"m", "mj", 0.5, 0, 1, false, "grading coefficient"},
    {"tt", "", 0, 0, kInf, false, "transit time"},
    {"bv", "vb", kInf, 0, kInf, true, "reverse breakdown voltage"},
    {"ibv", "", 1e-3, 0, kInf, true, "current at the breakdown voltage"},
    {"fc", "", 0.5, 0, 1, false, "forward-bias depletion capacitance coefficient"},
};
constexpr const char* kDiodeIgnored[] = {"eg",   "xti", "kf",  "af",   "tnom",
                                         "iave", "vpk", "mfg", "type", "bvj"};

// The switches: on above VT + VH (IT + IH), off below VT - VH, otherwise
// as they were (a negative hysteresis as ngspice reads it, in switches.h).
// ROFF defaults to 1/gmin as in SPICE.
constexpr ModelParameter kVoltageSwitch[] = {
    {"vt", "", 0, -kInf, kInf, false, "threshold voltage"},
    {"vh", "", 0, -kInf, kInf, false, "hysteresis voltage"},
    {"ron", "", 1, 0, kInf, true, "on resistance"},
    {"roff", "", 1e12, 0, kInf, true, "off resistance"},
};
constexpr ModelParameter kCurrentSwitch[] = {
    {"it", "", 0, -kInf, kInf, false, "threshold current"},
    {"ih", "", 0, -kInf, kInf, false, "hysteresis current"},
    {"ron", "", 1, 0, kInf, true, "on resistance"},
    {"roff", "", 1e12, 0, kInf, true, "off resistance"},
};
constexpr const char* kNone[] = {""};

constexpr ModelType kTypes[] = {
    {"d", 'd', "diode", kDiode, kDiodeIgnored},
    {"sw", 's', "voltage-controlled switch", kVoltageSwitch, std::span(kNone, 0)},
    {"csw", 'w', "current-controlled switch", kCurrentSwitch, std::span(kNone, 0)},
};

}  // namespace

const ModelType* find_model_type(std::string_view type) {
    const auto it = std::find_if(std::begin(kTypes), std::end(kTypes),
                                 [&](const ModelType& t) { return type == t.type; });
    return it == std::end(kTypes) ? nullptr : it;
}

const ModelType* model_type_of_letter(char letter) {
    const auto it = std::find_if(std::begin(kTypes), std::end(kTypes),
                                 [&](const ModelType& t) { return t.letter == letter; });
    return it == std::end(kTypes) ? nullptr : it;
}

const ModelParameter* find_model_parameter(const ModelType& type, std::string_view name) {
    for (const ModelParameter& p : type.parameters)
        if (name == p.name || (*p.alias && name == p.alias)) return &p;
    return nullptr;
}

bool ignored_model_parameter(const ModelType& type, std::string_view name) {
    return std::find(type.ignored.begin(), type.ignored.end(), name) != type.ignored.end();
}

std::optional<std::string> model_value_problem(const ModelParameter& p, double value) {
    const auto shown = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    if (!std::isfinite(value)) return std::string("is not finite");
    if (p.least_open ? !(value > p.least) : !(value >= p.least))
        return std::string(p.least_open ? "must be above " : "must be at least ") + shown(p.least);
    if (std::isfinite(p.most) && !(value < p.most)) return "must be below " + shown(p.most);
    return std::nullopt;
}

double model_value(const std::map<std::string, double>& card, const ModelType& type,
                   std::string_view name) {
    const ModelParameter* p = find_model_parameter(type, name);
    if (!p) throw std::logic_error("no model parameter " + std::string(name));
    const auto it = card.find(p->name);
    return it == card.end() ? p->fallback : it->second;
}

bool model_sets(const std::map<std::string, double>& card, std::string_view name) {
    return card.count(std::string(name)) > 0;
}

}  // namespace ref
