// Keeps a quick click or key press visible to Dear ImGui 1.86, which reads each mouse button and
// key as a level once per frame: a press and its release that arrive between two frames (both in
// one batch of window events) would leave it up at both, and the press would be lost. A release
// whose press no frame has seen yet is held back until one frame has seen it down.
//
// Use from the window's event handlers and the loop of one thread:
//   press event        -> pressed(index), then let the backend set it down
//   release event      -> hold_release(index); true: the release waits (do not pass it on, or
//                         set it down again before the next frame with keep_held())
//   after ImGui::NewFrame -> frame_started()
//   after the frame     -> frame_ended(io.MouseDown or io.KeysDown): the held releases take effect
#pragma once

#include <array>
#include <cstddef>

namespace nalvoro {

template <std::size_t Count>
class InputLatch {
  public:
    static constexpr std::size_t button_count = Count;

    void pressed(int button) {
        if (valid(button)) {
            unseen_press_[static_cast<std::size_t>(button)] = true;
        }
    }

    // True when the release must wait for the end of the next frame.
    bool hold_release(int button) {
        if (!valid(button) || !unseen_press_[static_cast<std::size_t>(button)]) {
            return false;
        }
        held_release_[static_cast<std::size_t>(button)] = true;
        return true;
    }

    // Sets every held release's entry down again (a backend that already applied the release).
    void keep_held(bool (&down)[button_count]) const {
        for (std::size_t b = 0; b < button_count; ++b) {
            down[b] = down[b] || held_release_[b];
        }
    }

    // The frame has read the buttons: every press so far has been seen.
    void frame_started() { unseen_press_ = {}; }

    // Returns true when a held release was applied to `down` (the button's owner may then give
    // the mouse capture back; a frame should show the release).
    bool frame_ended(bool (&down)[button_count]) {
        bool released = false;
        for (std::size_t b = 0; b < button_count; ++b) {
            // A press that came after the frame read the buttons keeps the button down.
            if (held_release_[b] && !unseen_press_[b]) {
                down[b] = false;
                held_release_[b] = false;
                released = true;
            }
        }
        return released;
    }

  private:
    static bool valid(int button) {
        return button >= 0 && static_cast<std::size_t>(button) < button_count;
    }

    std::array<bool, button_count> unseen_press_{};
    std::array<bool, button_count> held_release_{};
};

using ClickLatch = InputLatch<5>;  // ImGui 1.86's io.MouseDown
using KeyLatch = InputLatch<512>;  // ImGui 1.86's io.KeysDown, indexed by the backend's key codes

}  // namespace nalvoro
