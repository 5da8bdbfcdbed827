#include "main/startup_choices.h"

#include <algorithm>
#include <charconv>

#include "platform/ui_language.h"

namespace nalvoro {
bool choose_english(const std::optional<std::string>& stored, std::uint16_t system_language) {
    if (stored) {
        return *stored == "en";
    }
    return !is_turkish_language(system_language);
}

std::string choose_cable_output(const std::optional<std::string>& stored,
                                std::span<const std::string> cables) {
    if (stored && std::ranges::find(cables, *stored) != cables.end()) {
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
