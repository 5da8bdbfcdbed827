#include "ui/style.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "embedded/nalvoro_ui_fonts.h"
#include "platform/system_fonts.h"
#include "platform/utf.h"
#include "ui/font_coverage.h"

namespace nalvoro::ui {

namespace {

// Every character of the program's own texts in both languages: ASCII, Latin-1, the Turkish
// letters and the typography the panel uses. Device names come on top through require_text.
constexpr char32_t kOwnRanges[][2] = {
    {0x20, 0x7E},     {0xA0, 0xFF},     {0x11E, 0x11F},   {0x130, 0x131},
    {0x15E, 0x15F},   {0x2013, 0x2014}, {0x2018, 0x201D}, {0x2022, 0x2022},
    {0x2026, 0x2026}, {0x2190, 0x2199}, {0x2212, 0x2212}, {0x00B7, 0x00B7},
};

// Invisible format characters of the Basic Multilingual Plane that device names carry around emoji
// and in mixed-direction text: zero-width spaces and joiners, direction marks and isolates, the
// variation selectors (the emoji presentation selector U+FE0F above all) and the byte order mark.
// No face draws them; a character missing from every face would show ImGui's fallback glyph.
bool zero_width(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

ImVec4 rgb(int r, int g, int b, int a = 255) {
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

EmbeddedAsset face_asset(Face face) {
    switch (face) {
        case Face::semibold:
            return embedded::inter_semibold();
        case Face::bold:
            return embedded::inter_bold();
        case Face::regular:
            break;
    }
    return embedded::inter_regular();
}

std::vector<unsigned char> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ImGui's glyph ranges: pairs of first/last, zero-terminated. ImWchar is 32 bits wide here
// (IMGUI_USE_WCHAR32), so characters beyond the Basic Multilingual Plane (emoji) are baked too.
static_assert(sizeof(ImWchar) == 4, "imgui must be built with IMGUI_USE_WCHAR32");
std::vector<ImWchar> to_ranges(const std::set<char32_t>& chars) {
    std::vector<ImWchar> ranges;
    for (auto it = chars.begin(); it != chars.end();) {
        const char32_t first = *it;
        char32_t last = first;
        for (++it; it != chars.end() && *it == last + 1; ++it)
            last = *it;
        if (first > IM_UNICODE_CODEPOINT_MAX)
            break;
        ranges.push_back(static_cast<ImWchar>(first));
        ranges.push_back(static_cast<ImWchar>(std::min<char32_t>(last, IM_UNICODE_CODEPOINT_MAX)));
    }
    ranges.push_back(0);
    return ranges;
}

// Adds a font whose bytes the caller keeps alive while the atlas holds its input. ImGui copies
// the bytes of every font it does not own, once per size: 27 copies of a 20 MB CJK collection
// would take half a gigabyte. Handed over as owned, it takes the pointer as it is; the flag is
// then cleared again so the atlas never frees the caller's bytes.
ImFont* add_shared_font(ImFontAtlas* atlas, const unsigned char* bytes, std::size_t size,
                        float pixels, ImFontConfig config, const ImWchar* ranges) {
    config.FontData = const_cast<unsigned char*>(bytes);
    config.FontDataSize = static_cast<int>(size);
    config.FontDataOwnedByAtlas = true;
    config.SizePixels = pixels;
    config.GlyphRanges = ranges;
    ImFont* font = atlas->AddFont(&config);
    atlas->ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

void apply_style(float scale) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.ItemSpacing = ImVec2(8.0f, 8.0f);
    style.FramePadding = ImVec2(12.0f, 7.0f);  // the padding of buttons around their text
    style.WindowRounding = 12.0f;
    style.PopupRounding = 12.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.ChildBorderSize = 1.0f;
    style.FrameBorderSize = 0.0f;
    style.FrameRounding = 8.0f;
    style.GrabRounding = 8.0f;
    style.ScaleAllSizes(scale);

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = rgb(238, 240, 246);
    c[ImGuiCol_WindowBg] = rgb(14, 16, 22);
    c[ImGuiCol_ChildBg] = rgb(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = rgb(30, 34, 46);
    c[ImGuiCol_Border] = rgb(38, 43, 58);
    c[ImGuiCol_Separator] = rgb(38, 43, 58);
    c[ImGuiCol_TextSelectedBg] = rgb(123, 109, 255, 89);
    for (ImGuiCol idle : {ImGuiCol_FrameBg, ImGuiCol_Button, ImGuiCol_Header})
        c[idle] = rgb(30, 34, 46);
    for (ImGuiCol busy : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered,
                          ImGuiCol_ButtonActive, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
        c[busy] = rgb(38, 43, 58);
    ImGui::GetStyle() = style;
}

}  // namespace

// A system face that provides characters Inter lacks, with the characters it was chosen for.
struct Fonts::SystemFace {
    SystemFontFile file;
    std::vector<unsigned char> bytes;
    FontCoverage coverage;
    std::set<char32_t> chars;
    std::vector<ImWchar> ranges;
};

Fonts::Fonts(float scale, const FontOptions& options)
    : scale_(scale > 0.0f ? scale : 1.0f),
      options_(options),
      inter_coverage_(std::make_unique<FontCoverage>(embedded::inter_regular().bytes(), 0)) {
    for (const auto& range : kOwnRanges)
        for (char32_t c = range[0]; c <= range[1]; ++c)
            wanted_.insert(c);
}

Fonts::~Fonts() {
    if (ImGui::GetCurrentContext() && ImGui::GetIO().UserData == this)
        ImGui::GetIO().UserData = nullptr;
}

ImFont* Fonts::font(Face face, float size_points) const {
    const auto& sizes = kFontSizes;
    std::size_t best = 0;
    for (std::size_t i = 1; i < std::size(sizes); ++i)
        if (std::fabs(sizes[i] - size_points) < std::fabs(sizes[best] - size_points))
            best = i;
    return fonts_[static_cast<int>(face)][best];
}

void Fonts::require_text(std::string_view utf8) {
    while (!utf8.empty()) {
        std::size_t length = 0;
        if (auto c = decode_utf8(utf8, length)) {
            if (zero_width(*c))
                zero_width_.insert(*c);
            else if (*c >= 0x20)
                wanted_.insert(*c);
            utf8.remove_prefix(length);
        } else {
            wanted_.insert(0xFFFD);
            utf8.remove_prefix(1);
        }
    }
}

void Fonts::require_texts(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        require_text(text);
    }
}

bool Fonts::rebuild_if_needed() {
    if (wanted_ == built_ && zero_width_ == built_zero_width_)
        return false;
    build();
    return true;
}

void Fonts::build() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    built_ = wanted_;
    built_zero_width_ = zero_width_;
    missing_.clear();

    // Characters Inter lacks go to system faces, each to the first face that has it.
    const FontCoverage& inter = *inter_coverage_;
    std::set<char32_t> inter_chars;
    std::set<char32_t> lacking;
    for (char32_t c : wanted_)
        (inter.has(c) ? inter_chars : lacking).insert(c);
    for (auto& face : system_faces_)
        face->chars.clear();
    for (char32_t c : lacking) {
        bool placed = false;
        for (auto& face : system_faces_)
            if (face->coverage.has(c)) {
                face->chars.insert(c);
                placed = true;
                break;
            }
        if (!placed && options_.system_fallback) {
            if (!system_)
                system_ = std::make_unique<SystemFonts>();
            for (SystemFontFile& file : system_->candidates_for(c)) {
                auto known = std::find_if(system_faces_.begin(), system_faces_.end(),
                                          [&](const auto& f) { return f->file == file; });
                if (known != system_faces_.end())
                    continue;  // already asked: it lacks c
                auto face = std::make_unique<SystemFace>();
                face->bytes = read_file(file.path);
                face->coverage = FontCoverage(face->bytes, file.face_index);
                face->file = std::move(file);
                const bool has = face->coverage.has(c);
                if (has)
                    face->chars.insert(c);
                system_faces_.push_back(std::move(face));
                if (has) {
                    placed = true;
                    break;
                }
            }
        }
        if (!placed)
            missing_.insert(c);
    }

    inter_ranges_ = to_ranges(wanted_);
    for (auto& face : system_faces_)
        face->ranges = to_ranges(face->chars);

    for (Face face : {Face::regular, Face::semibold, Face::bold}) {
        const EmbeddedAsset asset = face_asset(face);
        for (std::size_t i = 0; i < std::size(kFontSizes); ++i) {
            const float pixels = std::round(kFontSizes[i] * scale_ * 2.0f) / 2.0f;
            ImFontConfig config;
            config.OversampleH = 2;
            ImFont* f = add_shared_font(atlas, asset.data, asset.size, pixels, config,
                                        inter_ranges_.data());
            ImFontConfig fallback;
            fallback.MergeMode = true;
            fallback.SizePixels = pixels;
            fallback.GlyphRanges = inter_ranges_.data();
            atlas->AddFontDefault(&fallback);
            for (auto& sys : system_faces_) {
                if (sys->chars.empty())
                    continue;
                ImFontConfig merged;
                merged.MergeMode = true;
                merged.FontNo = sys->file.face_index;
                merged.OversampleH = 1;
                add_shared_font(atlas, sys->bytes.data(), sys->bytes.size(), pixels, merged,
                                sys->ranges.data());
            }
            fonts_[static_cast<int>(face)][i] = f;
        }
    }
    atlas->Build();
    if (!zero_width_.empty())
        for (auto& sizes : fonts_)
            for (ImFont* f : sizes) {
                for (char32_t c : zero_width_)
                    if (f->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr)
                        f->AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, 0, 0, 0, 0, 0);
                f->BuildLookupTable();
            }
    ImGui::GetIO().FontDefault = font(kBodyStyle.face, kBodyStyle.size);
}

std::unique_ptr<Fonts> install_fonts(float display_scale, const FontOptions& options) {
    std::unique_ptr<Fonts> fonts(new Fonts(display_scale, options));
    apply_style(fonts->display_scale());
    fonts->build();
    ImGui::GetIO().UserData = fonts.get();
    return fonts;
}

Fonts* current_fonts() {
    return ImGui::GetCurrentContext() ? static_cast<Fonts*>(ImGui::GetIO().UserData) : nullptr;
}

float pt(float points) {
    const Fonts* fonts = current_fonts();
    return fonts ? points * fonts->display_scale() : points;
}

ImFont* font(Face face, float size_points) {
    const Fonts* fonts = current_fonts();
    return fonts ? fonts->font(face, size_points) : ImGui::GetFont();
}

}  // namespace nalvoro::ui
