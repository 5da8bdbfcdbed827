// The window framework on Linux: GLFW on X11, OpenGL 3, Dear ImGui's GLFW and OpenGL 3 backends.
//
// The loop waits in poll() on the X connection, the event sources' descriptors and the nearest
// deadline (repaint while shown, automatic save, the sources' own), so an idle program sleeps in
// the kernel. A hidden window draws no frames; the sources and the saves are served all the same.
// A lost connection to the X server takes the quit path and ends the process (DisplayLoss).
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GL/gl.h>
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "main/framework.h"
#include "main/input_latch.h"
#include "main/placement.h"
#include "main/settings_store.h"
#include "platform/diagnostics.h"
#include "platform/linux/x_connection.h"
#include "platform/process_end.h"

namespace nalvoro {
namespace {

using Clock = std::chrono::steady_clock;

std::string g_glfw_error;

void on_glfw_error(int, const char* description) {
    g_glfw_error = description != nullptr ? description : "unknown GLFW error";
}

std::vector<long> cardinals(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32) {
            const auto* longs = reinterpret_cast<const long*>(data);  // Xlib's 32-bit items
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

// The desktop's area as X sees it: _NET_WORKAREA of the current desktop, else the whole screen.
bool desktop_area(Display* display, int& x, int& y, int& width, int& height) {
    const Window root = DefaultRootWindow(display);
    long desktop = 0;
    if (const auto current = cardinals(display, root, "_NET_CURRENT_DESKTOP"); !current.empty()) {
        desktop = current.front();
    }
    const auto area = cardinals(display, root, "_NET_WORKAREA");
    const auto at = static_cast<std::size_t>(desktop) * 4;
    if (area.size() >= at + 4 && area[at + 2] > 0 && area[at + 3] > 0) {
        x = static_cast<int>(area[at]);
        y = static_cast<int>(area[at + 1]);
        width = static_cast<int>(area[at + 2]);
        height = static_cast<int>(area[at + 3]);
        return true;
    }
    x = 0;
    y = 0;
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
    return width > 0 && height > 0;
}

// Where the panel goes: the desktop's area on the primary monitor. On several monitors the
// desktop spans them all, and its bottom-right corner can lie on no screen at all (monitors of
// different heights side by side).
bool work_area(Display* display, int& x, int& y, int& width, int& height) {
    if (!desktop_area(display, x, y, width, height)) {
        return false;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) {
        return true;
    }
    int monitor_x = 0;
    int monitor_y = 0;
    glfwGetMonitorPos(monitor, &monitor_x, &monitor_y);
    const int left = std::max(x, monitor_x);
    const int top = std::max(y, monitor_y);
    const int right = std::min(x + width, monitor_x + mode->width);
    const int bottom = std::min(y + height, monitor_y + mode->height);
    if (right > left && bottom > top) {
        x = left;
        y = top;
        width = right - left;
        height = bottom - top;
    }
    return true;
}

// The main window as the shell sees it, over GLFW and Xlib.
class X11MainWindow final : public MainWindow {
  public:
    explicit X11MainWindow(GLFWwindow* window)
        : window_(window), display_(glfwGetX11Display()), xid_(glfwGetX11Window(window)) {}

    void show() override {
        if (!visible()) {
            set_window_states();
            glfwShowWindow(window_);
        }
    }
    void hide() override { glfwHideWindow(window_); }
    void set_foreground() override {
        XRaiseWindow(display_, xid_);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = xid_;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display_);
    }
    bool visible() const override { return glfwGetWindowAttrib(window_, GLFW_VISIBLE) != 0; }

    void place_bottom_right(int margin) override {
        int area_x = 0;
        int area_y = 0;
        int area_width = 0;
        int area_height = 0;
        if (!work_area(display_, area_x, area_y, area_width, area_height)) {
            return;
        }
        int width = 0;
        int height = 0;
        glfwGetWindowSize(window_, &width, &height);
        const PixelPoint origin =
            bottom_right_origin({area_x, area_y, area_x + area_width, area_y + area_height},
                                {0, 0, width, height}, margin);
        glfwSetWindowPos(window_, static_cast<int>(origin.x), static_cast<int>(origin.y));
    }
    void round_corners() override {}

    // Before mapping: always on top and no taskbar entry. The window manager drops the states of
    // a withdrawn window, so this is said again before every map.
    void set_window_states() {
        const Atom states[] = {XInternAtom(display_, "_NET_WM_STATE_ABOVE", False),
                               XInternAtom(display_, "_NET_WM_STATE_SKIP_TASKBAR", False)};
        XChangeProperty(display_, xid_, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
    }

  private:
    GLFWwindow* window_;
    Display* display_;
    Window xid_;
};

class GlfwFramework final : public Framework {
  public:
    explicit GlfwFramework(float scale) : scale_(scale) {}

    float display_scale() const override { return scale_; }

    std::expected<Texture, std::string> upload_texture(const RgbaImage& image) override {
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
            return std::unexpected("not a whole RGBA picture");
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) {
            return std::unexpected("OpenGL gave no texture");
        }
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.pixels.data());
        textures_.push_back(name);
        return Texture{.id = reinterpret_cast<void*>(static_cast<std::uintptr_t>(name)),
                       .width = image.width,
                       .height = image.height};
    }

    void add_event_source(EventSource& source) override {
        if (std::ranges::find(sources_, &source) == sources_.end()) {
            sources_.push_back(&source);
        }
    }
    void remove_event_source(EventSource& source) override { std::erase(sources_, &source); }

    void request_repaint(std::chrono::milliseconds delay) override {
        repaint_at_ = std::min(repaint_at_, Clock::now() + delay);
    }
    void request_close() override { close_ = true; }

    void release_textures() {
        if (!textures_.empty()) {
            glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
            textures_.clear();
        }
    }

    float scale_;
    std::vector<EventSource*> sources_;
    std::vector<GLuint> textures_;
    Clock::time_point repaint_at_ = Clock::now();
    bool close_ = false;
};

// What the window's callbacks saw since the last frame.
struct InputSeen {
    int escape_presses = 0;
    bool any = false;  // input or an expose: a frame is due
};
InputSeen g_input;
// Every key tap reaches ImGui in its order, also several within one batch of events (Tab, Tab,
// Space from quick taps or xdotool).
KeyLatch g_keys;

void on_key(GLFWwindow*, int key, int, int action, int) {
    if (key == GLFW_KEY_ESCAPE && (action == GLFW_PRESS || action == GLFW_REPEAT)) {
        ++g_input.escape_presses;
    }
    // ImGui's handler, called after this one, sets the level at once; the latch gives the frames
    // the events one by one.
    if (action == GLFW_PRESS) {
        g_keys.pressed(key);
    } else if (action == GLFW_RELEASE) {
        g_keys.released(key);
    }
    g_input.any = true;
}

// The modifier flags as ImGui's GLFW backend derives them from the keys.
void update_modifiers(ImGuiIO& io) {
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}
void on_cursor(GLFWwindow*, double, double) { g_input.any = true; }
void on_button(GLFWwindow*, int, int, int) { g_input.any = true; }
void on_scroll(GLFWwindow*, double, double) { g_input.any = true; }
void on_char(GLFWwindow*, unsigned int) { g_input.any = true; }
void on_focus(GLFWwindow*, int) { g_input.any = true; }
void on_refresh(GLFWwindow*) { g_input.any = true; }

int timeout_ms(Clock::time_point now, Clock::time_point until) {
    if (until <= now) {
        return 0;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<long long>(wait, 60'000));
}

// What a lost connection to the X server (the server ended or crashed, the session dropped it)
// does, by how far the program has come. No Xlib call may return into GLFW or the OpenGL driver
// with the made-up results of a dead connection (a drawable of some garbage size), so while the
// application runs, the quit path runs inside the call that met the loss: the settings are saved
// and the application destroyed (the controller stopped, the default microphone restored, the
// worker gone before anything it uses), then the process ends with the framework's error.
struct DisplayLoss {
    enum class Phase {
        opening,   // no application yet: end with the error at once
        creating,  // the application's construction: noted, the calls fail quietly meanwhile
        running,   // the quit path, then end with the error
        quitting,  // the loop's own quit path, which does not use the display: noted
        closed,    // the application is gone: end as the quit would have, skipping the teardown
    };
    Phase phase = Phase::opening;
    bool noticed = false;
    std::function<void()> quit;  // saves and destroys the application
};

void on_display_lost(Display* display, void* context) {
    auto& loss = *static_cast<DisplayLoss*>(context);
    switch (loss.phase) {
        case DisplayLoss::Phase::creating:
        case DisplayLoss::Phase::quitting:
            loss.noticed = true;
            return;
        case DisplayLoss::Phase::closed:
            end_process_now(0);
        case DisplayLoss::Phase::running:
            loss.phase = DisplayLoss::Phase::quitting;
            loss.quit();
            break;
        case DisplayLoss::Phase::opening:
            break;
    }
    print_diagnostic(std::string("Error: the connection to the X server ") +
                     DisplayString(display) + " was lost");
    end_process_now(1);
}

// Everything the loop owns that must go in order: the App, then ImGui, then the window.
struct Session {
    GLFWwindow* window = nullptr;
    bool imgui_glfw = false;
    bool imgui_opengl = false;
    ~Session() {
        if (imgui_opengl) {
            ImGui_ImplOpenGL3_Shutdown();
        }
        if (imgui_glfw) {
            ImGui_ImplGlfw_Shutdown();
        }
        if (ImGui::GetCurrentContext() != nullptr) {
            ImGui::DestroyContext();
        }
        if (window != nullptr) {
            glfwDestroyWindow(window);
        }
        glfwTerminate();
    }
};

}  // namespace

std::expected<void, std::string> run_framework(const WindowOptions& options,
                                               const ApplicationFactory& create) {
    glfwSetErrorCallback(on_glfw_error);
    glfwInitHint(GLFW_JOYSTICK_HAT_BUTTONS, GLFW_FALSE);
    if (glfwInit() == GLFW_FALSE) {
        return std::unexpected("no display (is DISPLAY set and an X server running?): " +
                               g_glfw_error);
    }
    DisplayLoss loss;  // outlives every call on the display, glfwTerminate's included
    handle_x_connection_trouble(glfwGetX11Display(), on_display_lost, &loss);
    Session session;

    float scale = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor(); monitor != nullptr) {
        float x = 1.0f;
        float y = 1.0f;
        glfwGetMonitorContentScale(monitor, &x, &y);
        if (std::isfinite(x) && x > 0.0f) {
            scale = x;
        }
    }
    // A screen too small for the panel at the system's scale gets a smaller panel, not a cut one.
    if (int x = 0, y = 0, w = 0, h = 0; work_area(glfwGetX11Display(), x, y, w, h)) {
        scale = fitted_scale(scale, {x, y, x + w, y + h}, options.width_points,
                             options.height_points, kPanelMargin);
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown after the first frame
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.class_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "nalvoro");
    const int width = static_cast<int>(std::lround(options.width_points * scale));
    const int height = static_cast<int>(std::lround(options.height_points * scale));
    session.window = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
    if (session.window == nullptr) {
        return std::unexpected("cannot open an OpenGL 3 window: " + g_glfw_error);
    }
    GLFWwindow* window = session.window;
    if (!options.icon.pixels.empty()) {
        GLFWimage icon{options.icon.width, options.icon.height,
                       const_cast<unsigned char*>(options.icon.pixels.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }
    X11MainWindow main_window(window);
    main_window.set_window_states();
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // ImGui's memory lives in the settings store
    std::optional<SettingsFile> settings;
    if (const auto path = settings_file_path()) {
        settings = SettingsFile::open(*path, print_diagnostic);
        if (const auto ini = settings->get("imgui")) {
            ImGui::LoadIniSettingsFromMemory(ini->data(), ini->size());
        }
    } else {
        print_diagnostic("settings: no folder for the settings (neither APPDATA, XDG_DATA_HOME nor "
                   "HOME is usable); they will not be kept");
    }

    // Ours first: the GLFW backend keeps them and calls them from its own.
    glfwSetKeyCallback(window, on_key);
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCharCallback(window, on_char);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetWindowRefreshCallback(window, on_refresh);
    session.imgui_glfw = ImGui_ImplGlfw_InitForOpenGL(window, true);
    session.imgui_opengl = session.imgui_glfw && ImGui_ImplOpenGL3_Init("#version 130");
    if (!session.imgui_opengl) {
        return std::unexpected("the OpenGL 3 renderer could not start");
    }

    GlfwFramework framework(scale);
    CreationContext context{.ui = ImGui::GetCurrentContext(),
                            .settings = settings ? &*settings : nullptr,
                            .window = &main_window,
                            .framework = framework};
    loss.phase = DisplayLoss::Phase::creating;
    std::unique_ptr<Application> app = create(context);

    const auto save = [&] {
        if (!settings) {
            return;
        }
        app->save(*settings);
        std::size_t size = 0;
        const char* ini = ImGui::SaveIniSettingsToMemory(&size);
        settings->set("imgui", std::string(ini, size));
        settings->save_if_changed();
    };

    Display* display = glfwGetX11Display();
    loss.quit = [&] {
        save();
        app.reset();
    };
    loss.phase = DisplayLoss::Phase::running;
    if (loss.noticed) {
        on_display_lost(display, &loss);  // lost during the construction
    }
    const int x_fd = ConnectionNumber(display);
    bool pending_show = options.visible;
    auto next_save = Clock::now() + app->auto_save_interval();
    framework.repaint_at_ = Clock::now();
    std::vector<pollfd> fds;
    std::vector<EventSource*> polled;

    while (!framework.close_) {
        glfwPollEvents();
        if (glfwWindowShouldClose(window) != 0) {  // a close from the window manager
            framework.close_ = true;
        }
        // The sources whose descriptor is readable or whose deadline has passed.
        auto now = Clock::now();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            EventSource* source = polled[i];
            if (std::ranges::find(framework.sources_, source) == framework.sources_.end()) {
                continue;  // removed by an earlier handler
            }
            const auto deadline = source->deadline();
            const bool ready = (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (ready || (deadline && *deadline <= now)) {
                source->dispatch();
            }
        }
        for (EventSource* source : framework.sources_) {
            if (std::ranges::find(polled, source) == polled.end()) {
                source->dispatch();  // new since the last wait: serve what it already holds
            }
        }
        if (framework.close_) {
            break;
        }

        now = Clock::now();
        const bool shown = pending_show || main_window.visible();
        if (shown && (g_input.any || now >= framework.repaint_at_)) {
            framework.repaint_at_ = Clock::time_point::max();
            if (app->refresh_fonts()) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
            g_keys.before_frame(io.KeysDown);
            update_modifiers(io);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            FrameContext frame{.ui = ImGui::GetCurrentContext(),
                               .window_focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0,
                               .escape_pressed = g_input.escape_presses > 0,
                               .framework = framework};
            g_input = {};
            app->update(frame);
            ImGui::Render();
            int fb_width = 0;
            int fb_height = 0;
            glfwGetFramebufferSize(window, &fb_width, &fb_height);
            glViewport(0, 0, fb_width, fb_height);
            glClearColor(14 / 255.0f, 16 / 255.0f, 22 / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            // Taps still to show ask for the next frame at once.
            if (g_keys.frame_ended()) {
                update_modifiers(io);
                g_input.any = true;
            }
            if (frame.close_requested) {
                framework.close_ = true;
                break;
            }
            if (pending_show) {
                pending_show = false;
                main_window.show();
            }
        }

        now = Clock::now();
        if (now >= next_save) {
            save();
            next_save = now + app->auto_save_interval();
        }

        // Wait for the next thing to do.
        auto until = next_save;
        if (pending_show || main_window.visible()) {
            until = std::min(until, framework.repaint_at_);
        }
        polled = framework.sources_;
        fds.assign(1, pollfd{.fd = x_fd, .events = POLLIN, .revents = 0});
        for (EventSource* source : polled) {
            fds.push_back(pollfd{.fd = source->wait_fd(), .events = POLLIN, .revents = 0});
            if (const auto deadline = source->deadline()) {
                until = std::min(until, *deadline);
            }
        }
        XFlush(display);
        if (!pending_show && !main_window.visible()) {
            g_input.any = false;  // nothing to draw it into
        }
        const int timeout = XPending(display) > 0 || g_input.any ? 0 : timeout_ms(now, until);
        while (::poll(fds.data(), fds.size(), timeout) < 0 && errno == EINTR) {
        }
    }

    loss.phase = DisplayLoss::Phase::quitting;
    save();
    app.reset();  // the destruction hook: after the last save
    loss.phase = DisplayLoss::Phase::closed;
    if (loss.noticed) {
        end_process_now(0);  // the window's teardown would only meet the lost connection
    }
    framework.release_textures();
    return {};
}

}  // namespace nalvoro
