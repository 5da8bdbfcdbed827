#include "main/startup_choices.h"

#include <algorithm>
#include <charconv>

#include "platform/ui_language.h"
#include "winmic/cable_names.h"

namespace nalvoro {
namespace {

bool contains(std::span<const std::string> names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

bool choose_english(const std::optional<std::string>& stored, std::uint16_t system_language) {
    if (stored) {
        return *stored == "en";
    }
    return !is_turkish_language(system_language);
}

bool acceptable_microphone(std::string_view name) {
    return !is_virtual_cable_name(name) && !name.contains("Steam Streaming") &&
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

std::string choose_cable_output(const std::optional<std::string>& stored,
                                std::span<const std::string> cables) {
    if (stored && contains(cables, *stored)) {
        return *stored;
    }
    const auto preferred = std::ranges::find_if(cables, [](std::string_view name) {
        return name.starts_with("CABLE Input") || name.starts_with("Nalvoro") ||
               name.starts_with("Sanal Kablo");
    });
    if (preferred != cables.end()) {
        return *preferred;
    }
    return cables.empty() ? std::string() : cables.front();
}

bool read_switch(const std::optional<std::string>& stored) {
    return !stored || *stored == "true";
}

std::uint64_t read_preset(const std::optional<std::string>& stored) {
    if (!stored) {
        return 0;
    }
    std::string_view digits = *stored;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > 3) {
        return 0;
    }
    return value;
}

}  // namespace nalvoro
