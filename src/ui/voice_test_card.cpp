#include "ui/voice_test_card.h"

#include <algorithm>
#include <string>

#include "ui/card.h"
#include "ui/draw_kit.h"
#include "ui/layout.h"
#include "ui/panel_texts.h"
#include "ui/style.h"
#include "ui/voice_test_rules.h"
#include "ui/widgets.h"

namespace nalvoro::ui {
namespace {

constexpr float kSwitchWidth = 44.0f;
constexpr float kSwitchHeight = 24.0f;
constexpr float kProgressHeight = 4.0f;

void voice_test_title() {
    ItemSpacing spacing(ImGui::GetStyle().ItemSpacing.x / pt(1.0f), 2.0f);
    ImGui::BeginGroup();
    label(semibold_text(texts::kVoiceTest.pick(), 14.5f));
    label(texts::kVoiceTestSubtitle.pick(), Face::regular, 12.0f, kMuted);
    ImGui::EndGroup();
}

// Inter's digits differ in width: the Stop button takes the width of its label with every digit
// the widest one (two before the point, more than the take's limit), so neither it nor the Play
// button beside it moves while the time counts.
float stop_button_width() {
    char widest = '0';
    float widest_width = 0.0f;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const float width = text_size(std::string_view(&digit, 1), Face::semibold, 13.0f).x;
        if (width > widest_width) {
            widest = digit;
            widest_width = width;
        }
    }
    std::string label = stop_recording_label(88.8f);
    std::replace_if(
        label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; }, widest);
    return pill_width(static_cast<std::uint8_t>(Icon::Stop), label);
}

// Record / Stop with the elapsed time.
void recording_button(const PanelFrame& frame) {
    const SharedSnapshot& shared = frame.shared;
    if (shared.recording_active) {
        // The label changes every tenth of a second; a fixed id keeps a click that spans a
        // change.
        const bool stop =
            pill_button(PillKind::Danger, static_cast<std::uint8_t>(Icon::Stop),
                        stop_recording_label(shared.recorded_seconds()) + "###stop_recording", true,
                        stop_button_width())
                .clicked;
        frame.placed("record");
        if (stop) {
            // The worker stops appending; draw_panel writes the files in the next frame.
            frame.engine().recording_active.store(false, std::memory_order_relaxed);
        }
        return;
    }
    const Response record = pill_button(PillKind::Accent, static_cast<std::uint8_t>(Icon::Record),
                                        texts::kRecord.pick(), shared.pipeline_running);
    frame.placed("record");
    if (!shared.pipeline_running && record.hovered) {
        hover_hint(texts::kRecordNeedsPipeline.pick(), record.rect);
    }
    if (record.clicked) {
        frame.host.stop_playback();
        start_voice_test_recording(frame.engine());
    }
}

// Play, or Stop while a playback runs.
void playback_button(const PanelFrame& frame) {
    const PlaybackView playback = frame.host.playback();
    if (!playback.present || playback.finished()) {
        const bool enabled =
            play_enabled(frame.shared.recording_active, frame.shared.recorded_seconds());
        const bool play = pill_button(PillKind::Neutral, static_cast<std::uint8_t>(Icon::Play),
                                      texts::kPlay.pick(), enabled)
                              .clicked;
        frame.placed("play");
        if (play) {
            const auto started = frame.host.start_playback(frame.state.test_play_processed);
            if (!started) {
                set_status_text(frame.control(), started.error());
            }
        }
        return;
    }
    const bool stop = pill_button(PillKind::Neutral, static_cast<std::uint8_t>(Icon::Stop),
                                  texts::kStop.pick(), true)
                          .clicked;
    frame.placed("play");
    if (stop) {
        frame.host.stop_playback();
    }
}

void voice_test_controls(const PanelFrame& frame) {
    recording_button(frame);
    ImGui::SameLine();
    playback_button(frame);
}

// "Noise cancellation" with the processed/raw switch at the right end of the row.
void playback_mode_row(const PanelFrame& frame) {
    const std::string_view title = texts::kNoiseCancellation.pick();
    Row row(std::max(section_title_height(title, ""), pt(kSwitchHeight)));
    row_title(row, title, "");
    row.place(row.right() - pt(kSwitchWidth), pt(kSwitchHeight));
    const bool changed = toggle_switch("play_processed", frame.state.test_play_processed).changed;
    frame.placed("play_processed");
    if (changed && frame.host.playback().present) {
        // A running playback changes track at its next device period, at the same point.
        frame.host.set_playback_processed(frame.state.test_play_processed);
    }
    row.end();
}

void progress_bar(const PanelFrame& frame) {
    const float fraction = playback_fraction(frame.host.playback());
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, pt(kProgressHeight)));
    frame.placed("progress_bar");
    const ImRect bar(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(bar.Min, bar.Max, kProgressTrack, pt(2.0f));
    paint_rounded_fill(list,
                       ImRect(bar.Min, ImVec2(bar.Min.x + bar.GetWidth() * fraction, bar.Max.y)),
                       pt(2.0f), 1.0f);
}

}  // namespace

void voice_test_card(const PanelFrame& frame) {
    voice_test_title();
    add_space(2.0f);
    voice_test_controls(frame);
    playback_mode_row(frame);
    progress_bar(frame);
}

}  // namespace nalvoro::ui
