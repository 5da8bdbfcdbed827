// The window framework on Windows: one raw Win32 window with a WGL OpenGL context, Dear ImGui's
// Win32 and OpenGL 3 backends, and a loop that waits in MsgWaitForMultipleObjectsEx.
//
// Implements: the main window's options (class "Window Class", undecorated popup, topmost, no
// taskbar button, the icon, per-monitor DPI scale); the repaint request as the wait's timeout;
// no frames while hidden, with the messages of the tray's and hot key's own windows still
// dispatched; per-frame focus and Escape presses; the click and key latches (each click and tap
// in its order); the
// automatic save (settings and ImGui's ini text under "imgui"); WM_CLOSE, WM_QUERYENDSESSION and
// WM_ENDSESSION as the quit path. Does not implement: resizing, multiple viewports, gamepads.
//
// [SECTION] System calls loaded at run time (DPI awareness, window DPI)
// [SECTION] Window icon
// [SECTION] OpenGL context
// [SECTION] The main window as the application sees it
// [SECTION] The framework: window procedure, frame, save, loop
// [SECTION] run_framework
#include <windows.h>
#include <dwmapi.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_win32.h"
#include "main/framework.h"
#include "main/input_latch.h"
#include "main/placement.h"
#include "main/win32/settings_hookup.h"
#include "platform/utf.h"
#include "platform/win32/system_text.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam,
                                                             LPARAM lparam);

namespace nalvoro {
namespace {

using Clock = std::chrono::steady_clock;

// Windows 11's rounded-corner preference; MinGW's dwmapi.h predates both names.
constexpr DWORD kDwmWindowCornerPreference = 33;
constexpr DWORD kDwmCornerRound = 2;

constexpr GLenum kGlClampToEdge = 0x812F;  // OpenGL 1.2; Windows' gl.h stops at 1.1

std::wstring wide(std::string_view text) {
    const auto converted = utf8_to_utf16(text).value_or(u"");
    return std::wstring(converted.begin(), converted.end());
}

// ---------------------------------------------------------------------------------------------
// [SECTION] System calls loaded at run time (DPI awareness, window DPI)
// ---------------------------------------------------------------------------------------------

// Loaded by name, so the program starts on systems (and Wine versions) that lack the newer ones.
template <typename Function>
Function system_function(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) {
        handle = LoadLibraryW(module);
    }
    if (handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

void enable_per_monitor_dpi_awareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (const auto set_context =
            system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, else the first per-monitor version.
        if (set_context(reinterpret_cast<HANDLE>(-4)) ||
            set_context(reinterpret_cast<HANDLE>(-3))) {
            return;
        }
    }
    using SetAwareness = HRESULT(WINAPI*)(int);
    if (const auto set_awareness =
            system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        constexpr int kPerMonitorDpiAware = 2;
        if (SUCCEEDED(set_awareness(kPerMonitorDpiAware))) {
            return;
        }
    }
    using SetAware = BOOL(WINAPI*)();
    if (const auto set_aware = system_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) {
        set_aware();
    }
}

UINT window_dpi(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    UINT dpi = 0;
    if (const auto get_dpi = system_function<GetDpi>(L"user32.dll", "GetDpiForWindow")) {
        dpi = get_dpi(window);
    }
    if (dpi == 0) {
        if (const HDC dc = GetDC(window)) {
            dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
            ReleaseDC(window, dc);
        }
    }
    return dpi;
}

// The primary monitor's work area (the screen less the taskbar), where the panel goes.
std::optional<PixelRect> work_area() {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        return std::nullopt;
    }
    return PixelRect{work.left, work.top, work.right, work.bottom};
}

// The scale of `dpi`, made smaller when the panel would not fit into the work area at it.
float panel_scale(UINT dpi, float width_points, float height_points) {
    const float scale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
    const std::optional<PixelRect> work = work_area();
    return work ? fitted_scale(scale, *work, width_points, height_points, kPanelMargin) : scale;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Window icon
// ---------------------------------------------------------------------------------------------

// An icon from 8-bit RGBA: a 32-bit top-down colour bitmap whose alpha is the shape; the mask
// is all zeros. Null when the image is empty or the system refuses.
HICON icon_from_rgba(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return nullptr;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;  // top-down rows, as the image keeps them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (colour == nullptr || bits == nullptr) {
        return nullptr;
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        out[i + 0] = image.pixels[i + 2];
        out[i + 1] = image.pixels[i + 1];
        out[i + 2] = image.pixels[i + 0];
        out[i + 3] = image.pixels[i + 3];
    }
    // Rows of a monochrome bitmap are padded to 16 bits.
    const std::vector<std::uint8_t> zeros(
        static_cast<std::size_t>((image.width + 15) / 16 * 2) * image.height, 0);
    const HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, zeros.data());
    HICON icon = nullptr;
    if (mask != nullptr) {
        ICONINFO parts{};
        parts.fIcon = TRUE;
        parts.hbmMask = mask;
        parts.hbmColor = colour;
        icon = CreateIconIndirect(&parts);
        DeleteObject(mask);
    }
    DeleteObject(colour);
    return icon;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] OpenGL context
// ---------------------------------------------------------------------------------------------

// The major version at the start of GL_VERSION ("4.5 (Compatibility Profile) Mesa ..."); 0 when
// there is none.
int gl_major_version() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (text == nullptr) {
        return 0;
    }
    int major = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        major = major * 10 + (*text - '0');
    }
    return major;
}

// A double-buffered RGBA context without depth or stencil, made current on `dc`, with vertical
// sync when the driver offers it.
std::expected<HGLRC, std::string> create_gl_context(HDC dc) {
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(dc, &format);
    if (chosen == 0 || !SetPixelFormat(dc, chosen, &format)) {
        return std::unexpected("no OpenGL pixel format for the window: " +
                               win32::system_message(GetLastError()));
    }
    const HGLRC context = wglCreateContext(dc);
    if (context == nullptr) {
        return std::unexpected("cannot create an OpenGL context: " +
                               win32::system_message(GetLastError()));
    }
    if (!wglMakeCurrent(dc, context)) {
        wglDeleteContext(context);
        return std::unexpected("cannot use the OpenGL context: " +
                               win32::system_message(GetLastError()));
    }
    if (const int major = gl_major_version(); major < 3) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
        return std::unexpected(std::string("OpenGL 3 is not available (the driver offers ") +
                               (version != nullptr ? version : "none") + ")");
    }
    using SwapInterval = BOOL(WINAPI*)(int);
    if (const auto swap_interval = reinterpret_cast<SwapInterval>(
            reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")))) {
        swap_interval(1);
    }
    return context;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The main window as the application sees it
// ---------------------------------------------------------------------------------------------

class Win32MainWindow final : public MainWindow {
  public:
    explicit Win32MainWindow(HWND window) : window_(window) {}

    void show() override { ShowWindow(window_, SW_SHOW); }
    void hide() override { ShowWindow(window_, SW_HIDE); }
    void set_foreground() override { SetForegroundWindow(window_); }
    bool visible() const override { return IsWindowVisible(window_) != FALSE; }

    void place_bottom_right(int margin) override {
        const std::optional<PixelRect> work = work_area();
        RECT window{};
        if (!work || !GetWindowRect(window_, &window)) {
            return;
        }
        const PixelPoint origin = bottom_right_origin(
            *work, {window.left, window.top, window.right, window.bottom}, margin);
        SetWindowPos(window_, HWND_TOPMOST, static_cast<int>(origin.x),
                     static_cast<int>(origin.y), 0, 0, SWP_NOSIZE);
    }

    void round_corners() override {
        const DWORD preference = kDwmCornerRound;
        DwmSetWindowAttribute(window_, kDwmWindowCornerPreference, &preference,
                              sizeof(preference));
    }

  private:
    HWND window_;
};

// ---------------------------------------------------------------------------------------------
// [SECTION] The framework: window procedure, frame, save, loop
// ---------------------------------------------------------------------------------------------

constexpr wchar_t kFallbackClassName[] = L"Window Class";

class Win32Framework final : public Framework {
  public:
    Win32Framework() = default;
    Win32Framework(const Win32Framework&) = delete;
    Win32Framework& operator=(const Win32Framework&) = delete;
    ~Win32Framework() override { tear_down(); }

    std::expected<void, std::string> open(const WindowOptions& options);
    std::expected<void, std::string> create_application(const ApplicationFactory& create);
    void run();
    // Saves and destroys the application; later calls do nothing.
    void finish_application();

    float display_scale() const override { return scale_; }
    std::expected<Texture, std::string> upload_texture(const RgbaImage& image) override;
    void add_event_source(EventSource& source) override;
    void remove_event_source(EventSource& source) override;
    void request_repaint(std::chrono::milliseconds delay) override;
    void request_close() override { close_requested_ = true; }

  private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void draw_frame();
    void save();
    DWORD wait_timeout(Clock::time_point now, Clock::time_point next_save) const;
    void tear_down();

    std::wstring class_name_;
    HINSTANCE instance_ = GetModuleHandleW(nullptr);
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC gl_ = nullptr;
    HICON icon_ = nullptr;
    bool class_registered_ = false;
    bool imgui_win32_ = false;
    bool imgui_opengl_ = false;
    ImGuiContext* ui_ = nullptr;
    float scale_ = 1.0f;
    float width_points_ = 0.0f;  // the panel's size in points, from the window options
    float height_points_ = 0.0f;

    std::unique_ptr<Win32MainWindow> main_window_;
    std::unique_ptr<OpenSettings> settings_;
    std::unique_ptr<Application> app_;
    bool in_application_ = false;  // inside one of the application's hooks

    std::vector<EventSource*> sources_;
    std::vector<GLuint> textures_;

    // Input of the frame to come.
    ClickLatch latch_;
    KeyLatch keys_;
    bool focused_ = false;
    int escape_presses_ = 0;
    bool input_pending_ = false;

    std::optional<Clock::time_point> next_frame_;
    bool close_requested_ = false;
};

std::expected<void, std::string> Win32Framework::open(const WindowOptions& options) {
    enable_per_monitor_dpi_awareness();

    class_name_ = wide(options.class_name);
    if (class_name_.empty()) {
        class_name_ = kFallbackClassName;
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_OWNDC;  // an OpenGL context keeps its device context
    window_class.lpfnWndProc = &Win32Framework::window_procedure;
    window_class.hInstance = instance_;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = class_name_.c_str();
    if (RegisterClassExW(&window_class) == 0) {
        return std::unexpected("cannot register the window class: " +
                               win32::system_message(GetLastError()));
    }
    class_registered_ = true;

    // Undecorated, not resizable, always on top, no taskbar button; created hidden and sized
    // once its DPI is known. A popup has no frame, so the window is its client area.
    const std::wstring title = wide(options.title);
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, class_name_.c_str(),
                              title.c_str(), WS_POPUP, 0, 0,
                              static_cast<int>(options.width_points),
                              static_cast<int>(options.height_points), nullptr, nullptr,
                              instance_, this);
    if (window_ == nullptr) {
        return std::unexpected("cannot create the window: " +
                               win32::system_message(GetLastError()));
    }
    width_points_ = options.width_points;
    height_points_ = options.height_points;
    scale_ = panel_scale(window_dpi(window_), width_points_, height_points_);
    SetWindowPos(window_, nullptr, 0, 0, static_cast<int>(width_points_ * scale_ + 0.5f),
                 static_cast<int>(height_points_ * scale_ + 0.5f),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    icon_ = icon_from_rgba(options.icon);
    if (icon_ != nullptr) {
        SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    }

    dc_ = GetDC(window_);
    auto context = create_gl_context(dc_);
    if (!context) {
        return std::unexpected(context.error());
    }
    gl_ = *context;

    IMGUI_CHECKVERSION();
    ui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // ImGui's memory lives in the settings store
    settings_ = open_settings();
    if (const SettingsStore* store = settings_ ? settings_->store() : nullptr) {
        if (const auto ini = store->get("imgui")) {
            ImGui::LoadIniSettingsFromMemory(ini->data(), ini->size());
        }
    }
    imgui_win32_ = ImGui_ImplWin32_Init(window_);
    if (!imgui_win32_) {
        return std::unexpected("cannot start ImGui's Win32 backend");
    }
    imgui_opengl_ = ImGui_ImplOpenGL3_Init(nullptr);
    if (!imgui_opengl_) {
        return std::unexpected("cannot load the OpenGL 3 functions for ImGui");
    }
    main_window_ = std::make_unique<Win32MainWindow>(window_);
    if (options.visible) {
        ShowWindow(window_, SW_SHOW);
    }
    return {};
}

std::expected<void, std::string> Win32Framework::create_application(
    const ApplicationFactory& create) {
    CreationContext context{ui_, settings_ ? settings_->store() : nullptr, main_window_.get(),
                            *this};
    in_application_ = true;
    app_ = create(context);
    in_application_ = false;
    if (!app_) {
        return std::unexpected("the application could not be created");
    }
    next_frame_ = Clock::now();
    return {};
}

std::expected<Texture, std::string> Win32Framework::upload_texture(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return std::unexpected("the picture's size does not match its pixels");
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) {
        return std::unexpected("the OpenGL context gave no texture");
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, kGlClampToEdge);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, kGlClampToEdge);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image.pixels.data());
    textures_.push_back(texture);
    return Texture{reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture)), image.width,
                   image.height};
}

void Win32Framework::add_event_source(EventSource& source) {
    if (std::ranges::find(sources_, &source) == sources_.end()) {
        sources_.push_back(&source);
    }
}

void Win32Framework::remove_event_source(EventSource& source) {
    std::erase(sources_, &source);
}

void Win32Framework::request_repaint(std::chrono::milliseconds delay) {
    const auto when = Clock::now() + delay;
    if (!next_frame_ || when < *next_frame_) {
        next_frame_ = when;
    }
}

LRESULT CALLBACK Win32Framework::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Framework*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ != window) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT Win32Framework::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // Input and state changes of the window call for a frame.
    if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
        (message >= WM_KEYFIRST && message <= WM_KEYLAST) || message == WM_MOUSELEAVE ||
        message == WM_SETFOCUS || message == WM_KILLFOCUS || message == WM_SHOWWINDOW ||
        message == WM_SIZE || message == WM_DPICHANGED || message == WM_ACTIVATE) {
        input_pending_ = true;
    }
    switch (message) {
    // Every click and key tap reaches ImGui in its order, several between two frames too; the
    // backend still sees every message (its levels stand once the latch has shown the events).
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        latch_.pressed(0);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        latch_.pressed(1);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        latch_.pressed(2);
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        latch_.pressed(GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4);
        break;
    case WM_LBUTTONUP:
        latch_.released(0);
        break;
    case WM_RBUTTONUP:
        latch_.released(1);
        break;
    case WM_MBUTTONUP:
        latch_.released(2);
        break;
    case WM_XBUTTONUP:
        latch_.released(GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4);
        break;
    case WM_KEYDOWN:
        if (wparam == VK_ESCAPE) {
            ++escape_presses_;  // auto-repeated presses count too
        }
        // Bit 30: the key was already down (an auto-repeat); ImGui makes its own repeats.
        if ((lparam & (LPARAM{1} << 30)) == 0) {
            keys_.pressed(static_cast<int>(wparam));
        }
        break;
    case WM_KEYUP:
        keys_.released(static_cast<int>(wparam));
        break;
    case WM_SETFOCUS:
        focused_ = true;
        break;
    case WM_KILLFOCUS:
        focused_ = false;
        break;
    default:
        break;
    }
    if (imgui_win32_ && ImGui_ImplWin32_WndProcHandler(window_, message, wparam, lparam)) {
        return TRUE;
    }
    switch (message) {
    case WM_PAINT:
        // The next frame repaints the whole window.
        ValidateRect(window_, nullptr);
        input_pending_ = true;
        return 0;
    case WM_ERASEBKGND:
        return TRUE;
    case WM_DPICHANGED: {
        // A new display scale (the user changed it, or another monitor): the window takes the
        // panel's size at it, back in its corner; the application sees display_scale() change
        // and draws at it from the next frame on.
        scale_ = panel_scale(HIWORD(wparam), width_points_, height_points_);
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     static_cast<int>(width_points_ * scale_ + 0.5f),
                     static_cast<int>(height_points_ * scale_ + 0.5f),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (main_window_) {
            main_window_->place_bottom_right(static_cast<int>(kPanelMargin));
        }
        return 0;
    }
    case WM_CLOSE:
        // Closing goes through the loop: save, destroy the application, then the window.
        close_requested_ = true;
        return 0;
    case WM_QUERYENDSESSION:
        close_requested_ = true;
        return TRUE;
    case WM_ENDSESSION:
        if (wparam != FALSE) {
            // The process is ended once this returns: save and stop the application now,
            // unless this message arrived inside one of its hooks.
            close_requested_ = true;
            if (!in_application_) {
                finish_application();
            }
        }
        return 0;
    default:
        return DefWindowProcW(window_, message, wparam, lparam);
    }
}

void Win32Framework::draw_frame() {
    input_pending_ = false;
    next_frame_.reset();
    ImGuiIO& io = ImGui::GetIO();

    in_application_ = true;
    const bool fonts_rebuilt = app_->refresh_fonts();
    in_application_ = false;
    if (fonts_rebuilt) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    latch_.before_frame(io.MouseDown);
    keys_.before_frame(io.KeysDown);
    // Shift and Ctrl as this frame shows them (the backend sets them from the last message): a
    // Shift+Tab tapped between two frames is still one.
    io.KeyShift = io.KeysDown[VK_SHIFT];
    io.KeyCtrl = io.KeysDown[VK_CONTROL];
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();

    FrameContext frame{ui_, focused_, escape_presses_ > 0, *this};
    escape_presses_ = 0;
    in_application_ = true;
    app_->update(frame);
    in_application_ = false;

    ImGui::Render();
    RECT client{};
    GetClientRect(window_, &client);
    glViewport(0, 0, client.right - client.left, client.bottom - client.top);
    const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SwapBuffers(dc_);

    // Clicks and taps still to show ask for the next frame at once.
    if (latch_.frame_ended() || keys_.frame_ended()) {
        input_pending_ = true;
    }
    if (frame.close_requested) {
        close_requested_ = true;
    }
}

void Win32Framework::save() {
    SettingsStore* store = settings_ ? settings_->store() : nullptr;
    if (store == nullptr || !app_) {
        return;
    }
    in_application_ = true;
    app_->save(*store);
    in_application_ = false;
    std::size_t size = 0;
    const char* ini = ImGui::SaveIniSettingsToMemory(&size);
    store->set("imgui", std::string(ini, size));
    ImGui::GetIO().WantSaveIniSettings = false;
    settings_->write();
}

void Win32Framework::finish_application() {
    if (!app_) {
        return;
    }
    save();
    in_application_ = true;
    app_.reset();
    in_application_ = false;
}

DWORD Win32Framework::wait_timeout(Clock::time_point now, Clock::time_point next_save) const {
    Clock::time_point deadline = next_save;
    if (next_frame_ && IsWindowVisible(window_)) {
        deadline = std::min(deadline, *next_frame_);
    }
    for (const EventSource* source : sources_) {
        if (const auto when = source->deadline()) {
            deadline = std::min(deadline, *when);
        }
    }
    if (deadline <= now) {
        return 0;
    }
    // Rounded up: waking a little early would only wait again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<DWORD>(std::min<long long>(wait, INFINITE - 1));
}

void Win32Framework::run() {
    const auto save_interval = std::max(app_->auto_save_interval(), std::chrono::milliseconds{1});
    auto next_save = Clock::now() + save_interval;
    while (!close_requested_) {
        // 1. Wait for a message, a deadline or the next save; never spin.
        if (!input_pending_) {
            MsgWaitForMultipleObjectsEx(0, nullptr, wait_timeout(Clock::now(), next_save),
                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
        // 2. Every message of the thread: this window's, the tray's and the hot key's.
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                close_requested_ = true;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!app_) {
            break;  // the session ended inside the dispatch
        }
        // 3. The event sources (a handler may remove one).
        const std::vector<EventSource*> sources = sources_;
        for (EventSource* source : sources) {
            if (std::ranges::find(sources_, source) != sources_.end()) {
                in_application_ = true;
                source->dispatch();
                in_application_ = false;
            }
        }
        // 4. A frame when shown and due. Input of a hidden window asks for nothing: it would
        // keep the wait from ever blocking.
        auto now = Clock::now();
        if (!IsWindowVisible(window_)) {
            input_pending_ = false;
        } else if (!close_requested_ && (input_pending_ || (next_frame_ && *next_frame_ <= now))) {
            draw_frame();
            now = Clock::now();
        }
        // 5. The automatic save.
        if (now >= next_save) {
            save();
            next_save = now + save_interval;
        }
    }
    finish_application();
}

void Win32Framework::tear_down() {
    finish_application();
    if (!textures_.empty()) {
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        textures_.clear();
    }
    if (imgui_opengl_) {
        ImGui_ImplOpenGL3_Shutdown();
        imgui_opengl_ = false;
    }
    if (imgui_win32_) {
        ImGui_ImplWin32_Shutdown();
        imgui_win32_ = false;
    }
    if (ui_ != nullptr) {
        ImGui::DestroyContext(ui_);
        ui_ = nullptr;
    }
    if (gl_ != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(gl_);
        gl_ = nullptr;
    }
    main_window_.reset();
    if (window_ != nullptr) {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
            dc_ = nullptr;
        }
        const HWND window = std::exchange(window_, nullptr);
        DestroyWindow(window);
    }
    if (icon_ != nullptr) {
        DestroyIcon(icon_);
        icon_ = nullptr;
    }
    if (class_registered_) {
        UnregisterClassW(class_name_.c_str(), instance_);
        class_registered_ = false;
    }
    settings_.reset();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] run_framework
// ---------------------------------------------------------------------------------------------

std::expected<void, std::string> run_framework(const WindowOptions& options,
                                               const ApplicationFactory& create) {
    Win32Framework framework;
    if (auto opened = framework.open(options); !opened) {
        return opened;
    }
    if (auto created = framework.create_application(create); !created) {
        return created;
    }
    framework.run();
    return {};
}

}  // namespace nalvoro
