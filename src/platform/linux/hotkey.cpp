// The global shortcut on Linux: a passive grab of Ctrl+Alt+N on the X root window, on a display
// connection of its own (the window's connection belongs to GLFW).
//
// The grab is made four times, with and without Caps Lock and Num Lock, because X matches the
// modifier state exactly. A grab that another client already holds fails with BadAccess, which
// arrives asynchronously: a temporary error handler and XSync catch it. Held down, the key is
// reported once: detectable auto-repeat turns the repeats into presses without releases, and a
// press is reported only after a release.
#include "platform/hotkey.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <utility>

#include "platform/linux/x_connection.h"

namespace nalvoro {
namespace {

constexpr unsigned int shortcut_modifiers = ControlMask | Mod1Mask;
// Caps Lock and Num Lock (Mod2 on every common keymap).
constexpr std::array<unsigned int, 4> lock_variants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Xlib reports protocol errors to one process-wide handler; while the grabs are checked it notes
// BadAccess here. Only the UI thread grabs, so there is one check at a time.
std::atomic<bool> grab_refused{false};

int note_grab_error(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) {
        grab_refused.store(true, std::memory_order_relaxed);
    }
    return 0;
}

class X11Hotkey final : public GlobalHotkey {
  public:
    X11Hotkey(Display* display, KeyCode key, std::function<void()> on_pressed)
        : display_(display), key_(key), on_pressed_(std::move(on_pressed)) {
        Bool supported = False;
        detectable_repeat_ =
            XkbSetDetectableAutoRepeat(display_, True, &supported) == True && supported == True;
    }

    ~X11Hotkey() override {
        if (grabbed_) {
            ungrab();
        }
        XCloseDisplay(display_);
    }

    // Grabs every variant; false (nothing left grabbed) when another client holds one.
    bool grab() {
        const Window root = DefaultRootWindow(display_);
        XSync(display_, False);
        grab_refused.store(false, std::memory_order_relaxed);
        const auto previous = XSetErrorHandler(note_grab_error);
        for (const unsigned int lock : lock_variants) {
            XGrabKey(display_, key_, shortcut_modifiers | lock, root, False, GrabModeAsync,
                     GrabModeAsync);
        }
        XSync(display_, False);
        XSetErrorHandler(previous);
        if (grab_refused.load(std::memory_order_relaxed)) {
            ungrab();
            return false;
        }
        grabbed_ = true;
        return true;
    }

    int wait_fd() const override { return ConnectionNumber(display_); }

    void dispatch() override {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress && event.xkey.keycode == key_) {
                if (!held_) {
                    held_ = true;
                    on_pressed_();
                }
            } else if (event.type == KeyRelease && event.xkey.keycode == key_) {
                held_ = is_auto_repeat(event);
            }
        }
    }

  private:
    void ungrab() {
        const Window root = DefaultRootWindow(display_);
        for (const unsigned int lock : lock_variants) {
            XUngrabKey(display_, key_, shortcut_modifiers | lock, root);
        }
        XSync(display_, False);
        grabbed_ = false;
    }

    // Without detectable auto-repeat a repeat is a release followed at once by a press of the
    // same time: that release does not end the hold.
    bool is_auto_repeat(const XEvent& release) {
        if (detectable_repeat_ || XEventsQueued(display_, QueuedAfterReading) == 0) {
            return false;
        }
        XEvent next;
        XPeekEvent(display_, &next);
        return next.type == KeyPress && next.xkey.keycode == key_ &&
               next.xkey.time == release.xkey.time;
    }

    Display* display_;
    KeyCode key_;
    std::function<void()> on_pressed_;
    bool detectable_repeat_ = false;
    bool grabbed_ = false;
    bool held_ = false;
};

}  // namespace

std::expected<std::unique_ptr<GlobalHotkey>, std::string> register_ctrl_alt_n(
    std::function<void()> on_pressed) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::unexpected("no X display to grab Ctrl+Alt+N on");
    }
    // When the server goes away the shortcut simply stops; the window's connection decides
    // what the loss means for the program.
    handle_x_connection_trouble(display);
    const KeyCode key = XKeysymToKeycode(display, XK_n);
    if (key == 0) {
        XCloseDisplay(display);
        return std::unexpected("the keyboard map has no key N");
    }
    auto hotkey = std::make_unique<X11Hotkey>(display, key, std::move(on_pressed));
    if (!hotkey->grab()) {
        return std::unexpected("Ctrl+Alt+N is already taken by another program");
    }
    return hotkey;
}

}  // namespace nalvoro
