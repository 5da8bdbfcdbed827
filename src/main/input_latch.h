// Keeps every click and key press visible to Dear ImGui 1.86, which reads each mouse button and
// key as a level once per frame and counts a press only where one frame sees it up and the next
// sees it down. Events that arrive between two frames (in one batch of window events) would be
// lost: a tap leaves the level up at both frames, two taps look like one, and Tab, Tab, Space
// typed at once would act together. The latch queues the presses and releases in their order and
// lets each frame see them up to the first one that would change a button a second time; the
// rest wait for the next frames. Presses of different buttons in one frame stay together, so
// Shift+Tab is still one chord. Auto-repeated key presses are not events here (ImGui makes its
// own repeats).
//
// Use from the window's event handlers and the loop of one thread:
//   press event            -> pressed(index); the backend may set the level itself
//   release event          -> released(index); the same
//   before ImGui::NewFrame -> before_frame(io.MouseDown or io.KeysDown): the levels this frame
//                             sees, for the buttons with events still waiting
//   after the frame        -> frame_ended(): true while events wait, so the loop draws the next
//                             frame at once
// The backend's own levels stand for every button without waiting events.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace nalvoro {

template <std::size_t Count>
class InputLatch {
  public:
    static constexpr std::size_t button_count = Count;
    // Events kept at most; a window that draws no frames (hidden) must not pile them up.
    static constexpr std::size_t max_waiting = 256;

    void pressed(int button) { add(button, true); }
    void released(int button) { add(button, false); }

    void before_frame(bool (&down)[button_count]) {
        std::bitset<button_count> changed;
        while (!waiting_.empty() && !changed[waiting_.front().button]) {
            const Event event = waiting_.front();
            waiting_.pop_front();
            level_[event.button] = event.down;
            changed[event.button] = true;
        }
        std::bitset<button_count> latched = changed;
        for (const Event& event : waiting_) {
            latched[event.button] = true;
        }
        for (std::size_t b = 0; b < button_count; ++b) {
            if (latched[b]) {
                down[b] = level_[b];
            }
        }
    }

    bool frame_ended() const { return !waiting_.empty(); }

  private:
    struct Event {
        std::uint16_t button;
        bool down;
    };

    void add(int button, bool down) {
        if (button < 0 || static_cast<std::size_t>(button) >= button_count) {
            return;
        }
        if (waiting_.size() >= max_waiting) {
            waiting_.clear();  // the backend's levels stand again
        }
        waiting_.push_back({static_cast<std::uint16_t>(button), down});
    }

    std::deque<Event> waiting_;
    std::bitset<button_count> level_;  // each button after the events the frames have seen
};

using ClickLatch = InputLatch<5>;  // ImGui 1.86's io.MouseDown
using KeyLatch = InputLatch<512>;  // ImGui 1.86's io.KeysDown, indexed by the backend's key codes

}  // namespace nalvoro
