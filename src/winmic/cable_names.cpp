#include "winmic/cable_names.h"

#include <algorithm>

namespace nalvoro {
namespace {

constexpr std::string_view kCableDriverName = "VB-Audio Virtual Cable";
constexpr std::string_view kProductName = "Nalvoro";
constexpr std::string_view kSteamStreaming = "Steam Streaming";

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

}  // namespace nalvoro
