#include "winmic/cable_names.h"

#include <algorithm>

namespace nalvoro {
namespace {

constexpr std::string_view kCableDriverName = "VB-Audio Virtual Cable";
constexpr std::string_view kProductName = "Nalvoro";
constexpr std::string_view kSteamStreaming = "Steam Streaming";

bool contains(std::span<const std::string> names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

bool is_virtual_cable_name(std::string_view name) {
    if (name.find(kCableDriverName) != std::string_view::npos) {
        return true;
    }
    std::string in_parentheses;
    in_parentheses += '(';
    in_parentheses += kProductName;
    in_parentheses += ')';
    return name.find(in_parentheses) != std::string_view::npos;
}

std::vector<std::string> keep_virtual_cables(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return !is_virtual_cable_name(name); });
    return names;
}

std::vector<std::string> microphone_choices(std::span<const std::string> names) {
    std::vector<std::string> choices;
    for (const std::string& name : names) {
        if (!is_virtual_cable_name(name) && name.find(kSteamStreaming) == std::string::npos) {
            choices.push_back(name);
        }
    }
    return choices;
}

bool acceptable_microphone(std::string_view name) {
    return !is_virtual_cable_name(name) && !name.contains(kSteamStreaming) &&
           !name.contains("Virtual");
}

std::string choose_microphone(const std::optional<std::string>& stored,
                              std::span<const std::string> inputs,
                              const std::optional<std::string>& default_microphone) {
    // A cable's capture end carries this program's own output: taken as the microphone, the
    // cable would be fed back into itself and every sound played into it would ring on.
    const auto not_cable = [](std::string_view name) { return !is_virtual_cable_name(name); };
    if (stored && contains(inputs, *stored) && not_cable(*stored)) {
        return *stored;
    }
    if (default_microphone && contains(inputs, *default_microphone) &&
        acceptable_microphone(*default_microphone)) {
        return *default_microphone;
    }
    if (const auto first = std::ranges::find_if(inputs, acceptable_microphone);
        first != inputs.end()) {
        return *first;
    }
    const auto first = std::ranges::find_if(inputs, not_cable);
    return first != inputs.end() ? *first : std::string();
}

}  // namespace nalvoro
