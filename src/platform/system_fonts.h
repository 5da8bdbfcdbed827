// Font files of the system that may hold a character, for text the program's own faces lack
// (device names in Cyrillic, Greek, CJK...). The caller checks the files' coverage itself.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace nalvoro {

struct SystemFontFile {
    std::filesystem::path path;
    int face_index = 0;  // the face inside a collection (.ttc)

    bool operator==(const SystemFontFile&) const = default;
};

// The system's font catalogue. Linux: a fontconfig configuration of its own (loaded when made,
// released with the object); Windows: the Fonts folder. Make it when a character is first missing;
// use it on one thread.
class SystemFonts {
  public:
    SystemFonts();
    ~SystemFonts();
    SystemFonts(const SystemFonts&) = delete;
    SystemFonts& operator=(const SystemFonts&) = delete;

    // Candidates for `codepoint`, best first; empty when the system offers none. Linux: the first
    // few of fontconfig's matches for the character that have it; Windows: the usual faces of the
    // Fonts folder that exist (Segoe UI, Segoe UI Symbol, Segoe UI Emoji, Arial, Tahoma, then the
    // CJK collections).
    std::vector<SystemFontFile> candidates_for(char32_t codepoint) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nalvoro
