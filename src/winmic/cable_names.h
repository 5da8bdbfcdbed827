// Telling the virtual cable's endpoints from real devices by their names. Pure functions, safe
// on any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nalvoro {

// True when `name` contains "VB-Audio Virtual Cable", or the product name in parentheses
// ("(Nalvoro)"); case-sensitive. Endpoint names are "<description> (<interface name>)", so this
// holds for every endpoint whose interface name is the cable's or the product's.
bool is_virtual_cable_name(std::string_view name);

// `names` reduced to the cable names, in the order given (the cable-output list).
std::vector<std::string> keep_virtual_cables(std::vector<std::string> names);

// Copies of the names that may be offered as microphones: no cable and nothing containing
// "Steam Streaming", in the order given.
std::vector<std::string> microphone_choices(std::span<const std::string> names);

// Not a cable and containing neither "Steam Streaming" nor "Virtual": a microphone the program
// may pick by itself.
bool acceptable_microphone(std::string_view name);

// The stored name when it is an input; else the default microphone when it is an input and
// acceptable; else the first acceptable input; else the first input; else "". A cable is never
// chosen, also not when stored or when it is the only input.
std::string choose_microphone(const std::optional<std::string>& stored,
                              std::span<const std::string> inputs,
                              const std::optional<std::string>& default_microphone);

}  // namespace nalvoro
