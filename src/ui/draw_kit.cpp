#include "ui/draw_kit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/utf.h"
#include "ui/interact.h"

// Map: [icons], [fills], [text] (search for the section name).

namespace nalvoro::ui {

namespace {

#include "upper_case_table.inc"

constexpr float kPi = std::numbers::pi_v<float>;

float display_scale() {
    const Fonts* fonts = current_fonts();
    return fonts ? fonts->display_scale() : 1.0f;
}

// Rounded half away from zero.
int round_away(float v) {
    return static_cast<int>(std::lround(v));
}

// Paints icons in one box: icon coordinates to pixels, strokes of the box's width.
struct IconPen {
    ImDrawList* list;
    ImVec2 origin;
    float unit;    // pixels per icon unit
    float stroke;  // pixels
    ImU32 colour;

    ImVec2 at(float x, float y) const { return {origin.x + x * unit, origin.y + y * unit}; }

    // Strokes are centred on their points: ImGui's AddLine/AddRect shift by half a pixel, so
    // paths are built here.
    void line(float x1, float y1, float x2, float y2) const {
        list->PathLineTo(at(x1, y1));
        list->PathLineTo(at(x2, y2));
        list->PathStroke(colour, 0, stroke);
    }
    void polyline(std::initializer_list<ImVec2> points) const {
        for (ImVec2 p : points)
            list->PathLineTo(at(p.x, p.y));
        list->PathStroke(colour, 0, stroke);
    }
    void arc(float cx, float cy, float r, float a0, float a1) const {
        const auto points = arc_points({cx, cy}, r, a0, a1, origin, unit);
        list->AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, stroke);
    }
    void disc(float cx, float cy, float r) const {
        list->AddCircleFilled(at(cx, cy), r * unit, colour, 0);
    }
};

}  // namespace

// -------------------- [icons] arc_points, stroke and radius rules, paint_icon, icon_button

std::array<ImVec2, 17> arc_points(ImVec2 centre, float radius, float start, float end,
                                  ImVec2 origin, float unit) {
    std::array<ImVec2, 17> points;
    for (int i = 0; i < 17; ++i) {
        const float angle = start + static_cast<float>(i) * (end - start) / 16.0f;
        points[i] = ImVec2(origin.x + unit * (centre.x + radius * std::cos(angle)),
                           origin.y + unit * (centre.y + radius * std::sin(angle)));
    }
    return points;
}

float icon_stroke_width(float unit_points) {
    return std::max(unit_points, 0.9f) * 1.6f;
}

std::uint8_t whole_radius(float points) {
    return static_cast<std::uint8_t>(std::clamp(round_away(points), 0, 255));
}

void paint_icon(ImDrawList* list, Icon icon, ImRect box, ImU32 colour) {
    // The unit rules (stroke floor, whole-point radii) are in points; pixels follow the scale.
    const float scale = display_scale();
    const float unit = box.GetWidth() / 16.0f;
    const float unit_points = unit / scale;
    colour = faded(colour);
    const IconPen pen{list, box.Min, unit, icon_stroke_width(unit_points) * scale, colour};
    const auto rounded_rect = [&](float x1, float y1, float x2, float y2, float radius_units,
                                  bool fill) {
        const float r = whole_radius(radius_units * unit_points) * scale;
        if (fill) {
            list->AddRectFilled(pen.at(x1, y1), pen.at(x2, y2), colour, r);
        } else {
            list->PathRect(pen.at(x1, y1), pen.at(x2, y2), r);
            list->PathStroke(colour, ImDrawFlags_Closed, pen.stroke);
        }
    };

    switch (icon) {
        case Icon::Mic:
        case Icon::MicOff:
            rounded_rect(5.5f, 1.5f, 10.5f, 10.0f, 2.5f, false);
            pen.arc(8.0f, 7.5f, 5.0f, 0.0f, kPi);
            pen.line(8.0f, 12.5f, 8.0f, 14.5f);
            if (icon == Icon::MicOff)
                pen.line(2.5f, 2.0f, 13.5f, 14.0f);
            break;
        case Icon::Sliders:
            pen.line(2.0f, 4.0f, 14.0f, 4.0f);
            pen.disc(10.5f, 4.0f, 2.1f);
            pen.line(2.0f, 8.0f, 14.0f, 8.0f);
            pen.disc(5.5f, 8.0f, 2.1f);
            pen.line(2.0f, 12.0f, 14.0f, 12.0f);
            pen.disc(9.0f, 12.0f, 2.1f);
            break;
        case Icon::Close:
            pen.line(4.0f, 4.0f, 12.0f, 12.0f);
            pen.line(12.0f, 4.0f, 4.0f, 12.0f);
            break;
        case Icon::Back:
            pen.polyline({{10.0f, 3.0f}, {5.0f, 8.0f}, {10.0f, 13.0f}});
            break;
        case Icon::ChevronDown:
            pen.polyline({{4.0f, 6.0f}, {8.0f, 10.0f}, {12.0f, 6.0f}});
            break;
        case Icon::Check:
            pen.polyline({{3.0f, 8.5f}, {6.5f, 12.0f}, {13.0f, 4.5f}});
            break;
        case Icon::Play:
            list->AddTriangleFilled(pen.at(4.5f, 2.5f), pen.at(13.0f, 8.0f), pen.at(4.5f, 13.5f),
                                    colour);
            break;
        case Icon::Stop:
            rounded_rect(3.5f, 3.5f, 12.5f, 12.5f, 2.0f, true);
            break;
        case Icon::Record:
            pen.disc(8.0f, 8.0f, 5.0f);
            break;
        case Icon::Refresh:
            pen.arc(8.0f, 8.0f, 5.5f, -kPi / 4.0f, 1.45f * kPi);
            pen.polyline({{13.5f, 1.8f}, {12.0f, 4.2f}, {9.4f, 3.3f}});
            break;
        case Icon::Power:
            pen.arc(8.0f, 8.8f, 5.5f, -0.3f * kPi, 1.3f * kPi);
            pen.line(8.0f, 1.5f, 8.0f, 8.0f);
            break;
        case Icon::Speaker: {
            // The outline is not convex; ImGui fills a fan from the first point, and every point of
            // the body sees the whole outline from the notch at (5, 6), so the fan starts there.
            const ImVec2 body[] = {pen.at(5, 6),  pen.at(9, 2.5f), pen.at(9, 13.5f),
                                   pen.at(5, 10), pen.at(2, 10),   pen.at(2, 6)};
            list->AddConvexPolyFilled(body, 6, colour);
            pen.arc(9.0f, 8.0f, 4.0f, -0.3f * kPi, 0.3f * kPi);
            break;
        }
        case Icon::Levels:
            pen.line(3.0f, 6.0f, 3.0f, 10.0f);
            pen.line(6.0f, 3.5f, 6.0f, 12.5f);
            pen.line(9.0f, 2.0f, 9.0f, 14.0f);
            pen.line(12.0f, 5.0f, 12.0f, 11.0f);
            break;
    }
}

Response icon_button(Icon icon, bool active, std::string_view hint) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(hint.data(), hint.data() + hint.size());
    Response r = interact(id, ImVec2(pt(30.0f), pt(30.0f)), Sense::click);
    const bool bright = r.hovered || active;
    ImDrawList* list = window->DrawList;
    if (bright)
        list->AddRectFilled(r.rect.Min, r.rect.Max, faded(kSurface), pt(8.0f));
    const ImVec2 c = r.rect.GetCenter();
    const float half = pt(8.0f);
    paint_icon(list, icon, ImRect(c.x - half, c.y - half, c.x + half, c.y + half),
               bright ? kText : kMuted);
    if (r.focus_ring)
        paint_focus_ring(list, r.rect, pt(8.0f));
    if (r.hovered) {
        hover_hint(hint, r.rect);
        pointing_hand();
    }
    return r;
}

// -------------------- [fills] accent_colour, paint_gradient, paint_rounded_fill, hairlines,
// rounded_outline

ImU32 accent_colour(float t, float opacity) {
    const auto channel = [](float v) { return std::clamp(round_away(v), 0, 255); };
    const int r = channel(34.0f + 90.0f * t);
    const int g = channel(211.0f - 153.0f * t);
    const int b = channel(238.0f - t);
    const int a = std::clamp(static_cast<int>(255.0f * opacity + 0.5f), 0, 255);
    return IM_COL32(r, g, b, a);
}

void paint_gradient(ImDrawList* list, std::span<const ImVec2> points, ImVec2 origin,
                    ImVec2 direction, float opacity) {
    const std::size_t n = points.size();
    if (n < 3)
        return;
    ImVec2 c(0.0f, 0.0f);
    for (ImVec2 p : points)
        c = c + p;
    c = c * (1.0f / static_cast<float>(n));

    const float dd = direction.x * direction.x + direction.y * direction.y;
    const auto colour_at = [&](ImVec2 q) {
        float t = dd > 0.0f ? ((q.x - origin.x) * direction.x + (q.y - origin.y) * direction.y) / dd
                            : 0.0f;
        return faded(accent_colour(std::clamp(t, 0.0f, 1.0f), opacity));
    };
    const auto normal = [](ImVec2 a, ImVec2 b) {
        const ImVec2 d(b.x - a.x, b.y - a.y);
        const float len = std::sqrt(d.x * d.x + d.y * d.y);
        return len > 0.0f ? ImVec2(d.y / len, -d.x / len) : ImVec2(0.0f, 0.0f);
    };

    const int vertices = static_cast<int>(2 * n + 1);
    const int indices = static_cast<int>(9 * n);
    list->PrimReserve(indices, vertices);
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    list->PrimWriteVtx(c, uv, colour_at(c));
    const float feather = pt(0.5f);
    for (std::size_t j = 0; j < n; ++j) {
        const ImVec2 p = points[j];
        const ImVec2 prev = points[(j + n - 1) % n];
        const ImVec2 next = points[(j + 1) % n];
        ImVec2 sum = normal(prev, p) + normal(p, next);
        const float len = std::sqrt(sum.x * sum.x + sum.y * sum.y);
        if (len > 0.0f)
            sum = sum * (1.0f / len);
        if ((p.x - c.x) * sum.x + (p.y - c.y) * sum.y < 0.0f)
            sum = sum * -1.0f;
        const ImVec2 h = sum * feather;
        list->PrimWriteVtx(p - h, uv, colour_at(p));
        list->PrimWriteVtx(p + h, uv, IM_COL32(0, 0, 0, 0));
    }
    for (std::size_t j = 0; j < n; ++j) {
        const auto inner = static_cast<ImDrawIdx>(2 * j + 1);
        const auto k = static_cast<ImDrawIdx>(j + 1 == n ? 1 : 2 * j + 3);
        const ImDrawIdx tri[9] = {0,
                                  inner,
                                  k,
                                  inner,
                                  static_cast<ImDrawIdx>(inner + 1),
                                  static_cast<ImDrawIdx>(k + 1),
                                  inner,
                                  static_cast<ImDrawIdx>(k + 1),
                                  k};
        for (ImDrawIdx i : tri)
            list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    }
}

void paint_rounded_fill(ImDrawList* list, ImRect rect, float radius, float opacity) {
    const float w = rect.GetWidth();
    const float h = rect.GetHeight();
    if (w <= pt(0.5f))
        return;
    const float r = std::min(std::min(radius, h / 2.0f), w / 2.0f);
    const auto outline = rounded_outline(rect, r);
    paint_gradient(list, outline, ImVec2(rect.Min.x, (rect.Min.y + rect.Max.y) / 2.0f),
                   ImVec2(w, 0.0f), opacity);
}

float hairline_width() {
    return std::max(1.0f, std::ceil(pt(1.0f) - 0.5f));
}

void paint_framed_rect(ImDrawList* list, ImRect rect, ImU32 fill, ImU32 outline, float radius) {
    const ImVec2 min(std::round(rect.Min.x), std::round(rect.Min.y));
    const ImVec2 max(std::round(rect.Max.x), std::round(rect.Max.y));
    list->AddRectFilled(min, max, fill, radius);
    // A stroke is centred on its path: half its width in from the edge, it covers the outermost
    // whole pixels. (AddRect would shift the path by another half pixel.)
    const float w = hairline_width();
    const ImVec2 half(w * 0.5f, w * 0.5f);
    list->PathRect(min + half, max - half, std::max(0.0f, radius - w * 0.5f));
    list->PathStroke(outline, ImDrawFlags_Closed, w);
}

void paint_hairline(ImDrawList* list, float x0, float x1, float y, ImU32 colour) {
    const float w = hairline_width();
    const float middle = std::round(y - w * 0.5f) + w * 0.5f;
    list->PathLineTo(ImVec2(std::round(x0), middle));
    list->PathLineTo(ImVec2(std::round(x1), middle));
    list->PathStroke(colour, 0, w);
}

std::vector<ImVec2> rounded_outline(ImRect rect, float radius) {
    const ImVec2 centres[4] = {
        {rect.Max.x - radius, rect.Max.y - radius},
        {rect.Min.x + radius, rect.Max.y - radius},
        {rect.Min.x + radius, rect.Min.y + radius},
        {rect.Max.x - radius, rect.Min.y + radius},
    };
    const auto far = [](ImVec2 a, ImVec2 b) {
        const float dx = a.x - b.x, dy = a.y - b.y;
        return std::sqrt(dx * dx + dy * dy) > 0.05f;
    };
    std::vector<ImVec2> points;
    points.reserve(44);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j <= 10; ++j) {
            const float angle =
                (static_cast<float>(k) + static_cast<float>(j) / 10.0f) * kPi / 2.0f;
            const ImVec2 p(centres[k].x + radius * std::cos(angle),
                           centres[k].y + radius * std::sin(angle));
            if (points.empty() || far(p, points.back()))
                points.push_back(p);
        }
    if (points.size() > 1 && !far(points.front(), points.back()))
        points.pop_back();
    return points;
}

// -------------------- [text] to_upper, caps_label, labels, sizes, ellipsis

std::string to_upper(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        std::size_t length = 0;
        const std::optional<char32_t> decoded = decode_utf8(utf8, length);
        if (!decoded) {  // a broken byte shows as the replacement character
            append_utf8(out, 0xFFFD);
            utf8.remove_prefix(1);
            continue;
        }
        utf8.remove_prefix(length);
        const char32_t c = *decoded;
        const auto full =
            std::lower_bound(std::begin(kUpperFull), std::end(kUpperFull), c,
                             [](const UpperFull& e, char32_t v) { return e.from < v; });
        if (full != std::end(kUpperFull) && full->from == c) {
            for (char32_t u : full->to)
                if (u != 0)
                    append_utf8(out, u);
            continue;
        }
        const auto simple =
            std::lower_bound(std::begin(kUpperSimple), std::end(kUpperSimple), c,
                             [](const UpperSimple& e, char32_t v) { return e.from < v; });
        append_utf8(out, simple != std::end(kUpperSimple) && simple->from == c ? simple->to : c);
    }
    return out;
}

Response caps_label(std::string_view text) {
    const std::string caps = to_upper(text);
    ImFont* f = font(Face::semibold, 10.5f);
    const float size = f->FontSize;
    const float spacing = pt(0.8f);
    // Letter by letter, so the extra spacing goes between the letters.
    float width = 0.0f;
    std::vector<std::pair<std::string_view, float>> letters;
    for (std::string_view rest = caps; !rest.empty();) {
        std::size_t length = 0;
        if (!decode_utf8(rest, length))
            length = 1;
        const std::string_view letter = rest.substr(0, length);
        rest.remove_prefix(length);
        const float advance =
            f->CalcTextSizeA(size, FLT_MAX, 0.0f, letter.data(), letter.data() + letter.size()).x;
        letters.emplace_back(letter, width);
        width += advance + (rest.empty() ? 0.0f : spacing);
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    Response r;
    r.rect = ImRect(pos, ImVec2(pos.x + width, pos.y + size));
    ImGui::ItemSize(r.rect.GetSize());
    if (!ImGui::ItemAdd(r.rect, 0))
        return r;
    for (const auto& [letter, x] : letters)
        window->DrawList->AddText(f, size, ImVec2(pos.x + x, pos.y), faded(kMuted), letter.data(),
                                  letter.data() + letter.size());
    r.hovered = ImGui::IsItemHovered();
    return r;
}

StyledText semibold_text(std::string_view text, float size) {
    return {std::string(text), Face::semibold, size, kText};
}

Response label(const StyledText& text, float wrap_width) {
    return label(text.text, text.face, text.size, text.colour, wrap_width);
}

Response label(std::string_view text, Face face, float size, ImU32 colour, float wrap_width) {
    ImFont* f = font(face, size);
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (wrap_width > 0.0f)
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap_width > 0.0f)
        ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    Response r;
    r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    r.hovered = ImGui::IsItemHovered();
    return r;
}

void hover_hint(std::string_view text, const ImRect& control) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 display_min = viewport->Pos;
    const ImVec2 display_max = viewport->Pos + viewport->Size;
    const float margin = pt(4.0f);
    const float gap = pt(6.0f);
    const float wrap = std::max(
        pt(40.0f),
        std::min(pt(kHintMaxWidth), viewport->Size.x - 2.0f * (margin + style.WindowPadding.x)));
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // The tooltip is drawn in the font in use here, as this measure is.
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false, wrap) + style.WindowPadding * 2.0f;

    const float x_max = std::max(display_min.x + margin, display_max.x - margin - size.x);
    const float x =
        std::clamp(control.GetCenter().x - size.x * 0.5f, display_min.x + margin, x_max);
    const float below = control.Max.y + gap;
    const float above = control.Min.y - gap - size.y;
    float y = below;
    if (below + size.y > display_max.y - margin) {
        // No room below: above when it fits there, else on whichever side has more room.
        if (above >= display_min.y + margin ||
            control.Min.y - display_min.y > display_max.y - control.Max.y)
            y = std::max(above, display_min.y + margin);
    }
    ImGui::SetNextWindowPos(ImVec2(IM_FLOOR(x), IM_FLOOR(y)), ImGuiCond_Always);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

ImVec2 text_size(std::string_view text, Face face, float size) {
    ImFont* f = font(face, size);
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

std::string ellipsize(std::string_view text, Face face, float size, float max_width) {
    ImFont* f = font(face, size);
    const auto width = [&](std::string_view s) {
        return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
    };
    if (width(text) <= max_width)
        return std::string(text);
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …
    std::size_t fits = 0;
    std::string trial;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        if (!decode_utf8(text.substr(at), length))
            length = 1;
        trial.assign(text.substr(0, at + length));
        trial += kEllipsis;
        if (width(trial) > max_width)
            break;
        at += length;
        fits = at;
    }
    std::string out(text.substr(0, fits));
    out += kEllipsis;
    return out;
}

std::string clamp_lines(std::string_view text, Face face, float size, float wrap_width,
                        int max_lines) {
    ImFont* f = font(face, size);
    const auto height = [&](std::string_view s) {
        return f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap_width, s.data(), s.data() + s.size()).y;
    };
    // ImGui's wrapped height is whole lines of FontSize; half a line of slack absorbs rounding.
    const float limit = (static_cast<float>(max_lines) + 0.5f) * f->FontSize;
    if (max_lines <= 0 || height(text) <= limit)
        return std::string(text);
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …
    // The character boundaries; the longest prefix that still fits with the ellipsis is found by
    // halving, since the height only grows with the prefix.
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        if (!decode_utf8(text.substr(at), length))
            length = 1;
        at += length;
        ends.push_back(at);
    }
    const auto cut = [&](std::size_t count) {
        std::string out(text.substr(0, count == 0 ? 0 : ends[count - 1]));
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out + std::string(kEllipsis);
    };
    std::size_t low = 0;  // characters known to fit
    std::size_t high = ends.size();
    while (low + 1 < high) {
        const std::size_t mid = (low + high) / 2;
        if (height(cut(mid)) <= limit)
            low = mid;
        else
            high = mid;
    }
    return cut(low);
}

void draw_text(ImDrawList* list, ImVec2 pos, std::string_view text, Face face, float size,
               ImU32 colour) {
    ImFont* f = font(face, size);
    list->AddText(f, f->FontSize, pos, faded(colour), text.data(), text.data() + text.size());
}

}  // namespace nalvoro::ui
