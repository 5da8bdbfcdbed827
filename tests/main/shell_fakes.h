// Fakes of the window, the framework, the tray and the hot key for the shell's tests. Each
// records what the shell asked of it, in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "main/framework.h"
#include "platform/hotkey.h"
#include "platform/tray.h"

namespace nalvoro::testing {

class RecordingWindow : public MainWindow {
  public:
    void show() override {
        calls.push_back("show");
        shown = true;
    }
    void hide() override {
        calls.push_back("hide");
        shown = false;
    }
    void set_foreground() override { calls.push_back("foreground"); }
    bool visible() const override { return shown; }
    void place_bottom_right(int margin) override {
        calls.push_back("place " + std::to_string(margin));
    }
    void round_corners() override { calls.push_back("round"); }

    std::vector<std::string> calls;
    bool shown = false;
};

class RecordingFramework : public Framework {
  public:
    float display_scale() const override { return scale; }
    std::expected<Texture, std::string> upload_texture(const RgbaImage& image) override {
        uploads.push_back(image.width);
        return std::unexpected("no textures here");
    }
    void add_event_source(EventSource& source) override { sources.push_back(&source); }
    void remove_event_source(EventSource& source) override { std::erase(sources, &source); }
    void request_repaint(std::chrono::milliseconds delay) override { repaints.push_back(delay); }
    void request_close() override { ++closes; }

    float scale = 1.0f;        // what display_scale() answers; a test changes it as a new DPI
    std::vector<int> uploads;  // the width of every picture offered
    std::vector<EventSource*> sources;
    std::vector<std::chrono::milliseconds> repaints;
    int closes = 0;
};

class SilentTray : public Tray {
  public:
    std::expected<void, std::string> set_icon_group(int) override { return {}; }
    void set_tooltip(std::string_view) override {}
    void set_item_text(std::string_view, std::string_view) override {}
    int wait_fd() const override { return -1; }
    void dispatch() override {}
};

class NotingHotkey : public GlobalHotkey {
  public:
    explicit NotingHotkey(std::function<void()> on_destroyed = {})
        : on_destroyed_(std::move(on_destroyed)) {}
    ~NotingHotkey() override {
        if (on_destroyed_) {
            on_destroyed_();
        }
    }
    int wait_fd() const override { return -1; }
    void dispatch() override {}

  private:
    std::function<void()> on_destroyed_;
};

}  // namespace nalvoro::testing
