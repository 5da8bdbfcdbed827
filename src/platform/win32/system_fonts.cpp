#include "platform/system_fonts.h"

#include <windows.h>

#include <system_error>

namespace nalvoro {

struct SystemFonts::State {
    std::filesystem::path folder;  // empty when Windows did not name its folder
};

SystemFonts::SystemFonts() : state_(std::make_unique<State>()) {
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        state_->folder = std::filesystem::path(windows) / L"Fonts";
}

SystemFonts::~SystemFonts() = default;

std::vector<SystemFontFile> SystemFonts::candidates_for(char32_t) const {
    // Which face holds a character is read from the files themselves by the caller; this lists the
    // faces that cover the scripts of device names, in order of preference.
    // Emoji come from Segoe UI Symbol or Segoe UI Emoji, whose plain outlines are drawn in
    // the text's colour.
    static constexpr const wchar_t* kCandidates[] = {
        L"segoeui.ttf", L"seguisym.ttf", L"seguiemj.ttf", L"arial.ttf",   L"tahoma.ttf",
        L"msyh.ttc",    L"simsun.ttc",   L"msgothic.ttc", L"malgun.ttf", L"Nirmala.ttf",
    };
    if (state_->folder.empty())
        return {};
    std::vector<SystemFontFile> found;
    for (const wchar_t* name : kCandidates) {
        std::error_code error;
        std::filesystem::path file = state_->folder / name;
        if (std::filesystem::is_regular_file(file, error))
            found.push_back({std::move(file), 0});
    }
    return found;
}

}  // namespace nalvoro
