// The process-wide UI language. `english_ui` is the program's one documented mutable global: the
// shell sets it (settings, language buttons) and any thread reads it when it makes a text, so a
// switch applies to the next text made and never translates a text already made.
#pragma once

#include <string_view>

namespace nalvoro {

// True for English, false for Turkish. Relaxed atomic: it orders nothing else.
bool english_ui();
void set_english_ui(bool english);

// A user-visible text in both languages.
struct UiText {
    std::string_view turkish;
    std::string_view english;

    // The text in the language selected at this moment.
    std::string_view pick() const { return english_ui() ? english : turkish; }
};

}  // namespace nalvoro
