#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

namespace nalvoro {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct CharSetDeleter {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using CharSet = std::unique_ptr<FcCharSet, CharSetDeleter>;

}  // namespace

struct SystemFonts::State {
    FcConfig* config = nullptr;  // null when fontconfig could not load its configuration
};

SystemFonts::SystemFonts() : state_(std::make_unique<State>()) {
    state_->config = FcInitLoadConfigAndFonts();
}

SystemFonts::~SystemFonts() {
    if (state_->config)
        FcConfigDestroy(state_->config);
}

std::vector<SystemFontFile> SystemFonts::candidates_for(char32_t codepoint) const {
    FcConfig* config = state_->config;
    if (!config)
        return {};
    CharSet wanted{FcCharSetCreate()};
    Pattern pattern{FcPatternCreate()};
    if (!wanted || !pattern)
        return {};
    FcCharSetAddChar(wanted.get(), codepoint);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, FontSetDeleter> sorted{
        FcFontSort(config, pattern.get(), FcTrue, nullptr, &result)};
    if (!sorted)
        return {};

    // The nearest fonts that have the character. More than the first: the best one may be a face
    // the atlas cannot draw (colour emoji stored as bitmaps only), which the caller then skips.
    constexpr std::size_t kMaxCandidates = 4;
    std::vector<SystemFontFile> found;
    for (int i = 0; i < sorted->nfont && found.size() < kMaxCandidates; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
            !FcCharSetHasChar(has, codepoint) ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        SystemFontFile candidate{std::filesystem::path(reinterpret_cast<const char*>(file)), index};
        if (std::find(found.begin(), found.end(), candidate) == found.end())
            found.push_back(std::move(candidate));
    }
    return found;
}

}  // namespace nalvoro
