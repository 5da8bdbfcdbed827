// The tray icon on Linux: a StatusNotifierItem with a com.canonical.dbusmenu menu on the session
// bus, through sd-bus.
//
// What it implements:
// - owns "org.kde.StatusNotifierItem-<pid>-<n>", exports /StatusNotifierItem and /MenuBar, and
//   registers with the StatusNotifierWatcher; again whenever a watcher takes the name later;
// - every property of the item (the optional ones too: hosts read them one by one), the icon as
//   ARGB pixmaps of the embedded pictures, the tooltip, and the signals NewIcon and NewToolTip;
// - the menu: GetLayout, GetGroupProperties, GetProperty, Event, EventGroup, AboutToShow,
//   AboutToShowGroup, and ItemsPropertiesUpdated plus LayoutUpdated when a label changes;
// - Activate as the left click (reported as its release), SecondaryActivate as the middle click.
// What it does not: ContextMenu (hosts draw the menu from /MenuBar themselves), Scroll.
//
// The bus connection is served on the UI thread through the EventSource interface, so the
// handlers run there.
#include "platform/tray.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "embedded/nalvoro_brand_assets.h"

namespace nalvoro {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// How long creation waits for the watcher's answer, so that a missing watcher is a creation
// failure; a watcher that answers later still registers the item.
constexpr std::chrono::seconds registration_wait{1};

std::string system_error_text(int negative_errno) {
    return std::generic_category().message(-negative_errno);
}

// Sends a method reply whose building went well so far (`r` >= 0) and releases it; the first
// failure's code, or the send's outcome.
int send_reply(sd_bus_message* reply, int r) {
    if (r >= 0) {
        r = sd_bus_send(nullptr, reply, nullptr);
    }
    sd_bus_message_unref(reply);
    return r;
}

// One picture of an icon: its size and A,R,G,B bytes in rows, inside the embedded asset.
struct Pixmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::span<const unsigned char> argb;
};

std::uint32_t read_be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The embedded pixmap file: per picture, width and height as big-endian u32, then the pixels.
// A record that does not fit ends the list.
std::vector<Pixmap> parse_pixmaps(std::span<const unsigned char> bytes) {
    std::vector<Pixmap> pixmaps;
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        const std::uint32_t width = read_be32(bytes.data() + at);
        const std::uint32_t height = read_be32(bytes.data() + at + 4);
        at += 8;
        if (width == 0 || height == 0 || width > 1024 || height > 1024 ||
            std::size_t{width} * height * 4 > bytes.size() - at) {
            break;
        }
        const std::size_t size = std::size_t{width} * height * 4;
        pixmaps.push_back({static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                           bytes.subspan(at, size)});
        at += size;
    }
    return pixmaps;
}

class StatusNotifierTray final : public Tray {
  public:
    explicit StatusNotifierTray(TraySetup setup) : setup_(std::move(setup)) {
        labels_.resize(setup_.item_ids.size());
        on_pixmaps_ = parse_pixmaps(embedded::tray_on_argb().bytes());
        off_pixmaps_ = parse_pixmaps(embedded::tray_off_argb().bytes());
        icon_ = on_pixmaps_;
    }

    ~StatusNotifierTray() override {
        sd_bus_slot_unref(registration_);
        sd_bus_slot_unref(owner_match_);
        sd_bus_slot_unref(menu_object_);
        sd_bus_slot_unref(item_object_);
        // Closing the connection releases the name: the watcher drops the item.
        sd_bus_flush_close_unref(bus_);
    }

    std::expected<void, std::string> start();

    std::expected<void, std::string> set_icon_group(int group) override {
        std::expected<void, std::string> result;
        if (group == 1 || group == 2) {
            icon_ = group == 1 ? on_pixmaps_ : off_pixmaps_;
            if (icon_.empty()) {
                result = std::unexpected("the pictures of icon group " + std::to_string(group) +
                                         " are missing");
            }
        } else {
            icon_.clear();
            if (group != 0) {
                result = std::unexpected("no icon group " + std::to_string(group));
            }
        }
        if (group != shown_group_) {
            shown_group_ = group;
            emit(item_path, item_interface, "NewIcon");
        }
        return result;
    }

    void set_tooltip(std::string_view text) override {
        if (tooltip_ == text) {
            return;
        }
        tooltip_ = text;
        emit(item_path, item_interface, "NewToolTip");
    }

    void set_item_text(std::string_view item_id, std::string_view text) override {
        const int id = menu_id(item_id);
        if (id == 0 || labels_[id - 1] == text) {
            return;
        }
        labels_[id - 1] = text;
        ++revision_;
        items_properties_updated(id);
        if (bus_ != nullptr) {
            sd_bus_emit_signal(bus_, menu_path, menu_interface, "LayoutUpdated", "ui", revision_,
                               0);
            sd_bus_flush(bus_);
        }
    }

    int wait_fd() const override { return broken_ ? -1 : sd_bus_get_fd(bus_); }

    std::optional<std::chrono::steady_clock::time_point> deadline() const override {
        std::uint64_t usec = 0;
        if (broken_ || sd_bus_get_timeout(bus_, &usec) < 0 || usec == UINT64_MAX) {
            return std::nullopt;
        }
        // sd-bus gives CLOCK_MONOTONIC, the clock steady_clock reads on Linux.
        return std::chrono::steady_clock::time_point{std::chrono::microseconds{usec}};
    }

    void dispatch() override {
        if (broken_) {
            return;
        }
        int r = 0;
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r < 0) {
            // The bus is gone (its daemon ended): nothing more will come; stop waiting on it.
            broken_ = true;
            return;
        }
        sd_bus_flush(bus_);
    }

  private:
    // The menu's numeric ids: 0 is the root, items are 1..n in menu order; 0 for no such item.
    int menu_id(std::string_view item_id) const {
        const auto found = std::find(setup_.item_ids.begin(), setup_.item_ids.end(), item_id);
        return found == setup_.item_ids.end()
                   ? 0
                   : static_cast<int>(found - setup_.item_ids.begin()) + 1;
    }
    bool is_item(std::int32_t id) const {
        return id >= 1 && id <= static_cast<std::int32_t>(setup_.item_ids.size());
    }

    void emit(const char* path, const char* interface, const char* member) {
        if (bus_ != nullptr) {
            sd_bus_emit_signal(bus_, path, interface, member, "");
            sd_bus_flush(bus_);
        }
    }

    void items_properties_updated(int id);
    void register_with_watcher();

    // ---- sd-bus callbacks (userdata is the tray)
    static int on_registered(sd_bus_message* reply, void* self, sd_bus_error*);
    static int on_owner_changed(sd_bus_message* signal, void* self, sd_bus_error*);

    static int get_string(sd_bus*, const char*, const char*, const char* property,
                          sd_bus_message* reply, void* self, sd_bus_error*);
    static int get_window_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                             void*, sd_bus_error*);
    static int get_false(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void*, sd_bus_error*);
    static int get_icon_pixmap(sd_bus*, const char*, const char*, const char*,
                               sd_bus_message* reply, void* self, sd_bus_error*);
    static int get_no_pixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                             void*, sd_bus_error*);
    static int get_tooltip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                           void* self, sd_bus_error*);
    static int get_menu_path(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                             void*, sd_bus_error*);
    // Activate is the primary button's release, SecondaryActivate the middle one's.
    template <TrayButton button>
    static int activated(sd_bus_message* call, void* self, sd_bus_error*);
    static int ignore_call(sd_bus_message* call, void*, sd_bus_error*);

    static int get_menu_version(sd_bus*, const char*, const char*, const char*,
                                sd_bus_message* reply, void*, sd_bus_error*);
    static int get_menu_string(sd_bus*, const char*, const char*, const char* property,
                               sd_bus_message* reply, void*, sd_bus_error*);
    static int get_menu_theme_path(sd_bus*, const char*, const char*, const char*,
                                   sd_bus_message* reply, void*, sd_bus_error*);
    static int get_layout(sd_bus_message* call, void* self, sd_bus_error* error);
    static int get_group_properties(sd_bus_message* call, void* self, sd_bus_error*);
    static int get_property(sd_bus_message* call, void* self, sd_bus_error* error);
    static int event(sd_bus_message* call, void* self, sd_bus_error* error);
    static int event_group(sd_bus_message* call, void* self, sd_bus_error*);
    static int about_to_show(sd_bus_message* call, void* self, sd_bus_error* error);
    static int about_to_show_group(sd_bus_message* call, void* self, sd_bus_error*);

    // Appends the properties of menu entry `id` (0: the root) as a{sv}, only those in `names`
    // when it is not empty.
    int append_properties(sd_bus_message* m, std::int32_t id,
                          const std::vector<std::string>& names) const;
    int append_layout(sd_bus_message* m, std::int32_t id, int depth,
                      const std::vector<std::string>& names) const;
    bool run_menu_event(std::int32_t id, const char* event_id);

    static const sd_bus_vtable item_vtable[];
    static const sd_bus_vtable menu_vtable[];

    TraySetup setup_;
    std::vector<std::string> labels_;
    std::string tooltip_;
    std::vector<Pixmap> on_pixmaps_;
    std::vector<Pixmap> off_pixmaps_;
    std::vector<Pixmap> icon_;
    int shown_group_ = 1;
    std::uint32_t revision_ = 1;
    std::string bus_name_;

    sd_bus* bus_ = nullptr;
    sd_bus_slot* item_object_ = nullptr;
    sd_bus_slot* menu_object_ = nullptr;
    sd_bus_slot* owner_match_ = nullptr;
    sd_bus_slot* registration_ = nullptr;
    // The watcher's answer to the registration: none yet, or its error name and text.
    bool answered_ = false;
    std::string refusal_name_;
    std::string refusal_text_;
    bool broken_ = false;
};

// ---------------------------------------------------------------- the item

const sd_bus_vtable StatusNotifierTray::item_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", get_window_id, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get_icon_pixmap, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", get_no_pixmap, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", get_no_pixmap, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_tooltip, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", get_menu_path, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("ContextMenu", "ii", "", ignore_call, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", activated<TrayButton::left>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", activated<TrayButton::middle>,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", ignore_call, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

int StatusNotifierTray::get_string(sd_bus*, const char*, const char*, const char* property,
                                   sd_bus_message* reply, void*, sd_bus_error*) {
    const std::string_view name = property;
    const char* value = "";
    if (name == "Category") {
        value = "ApplicationStatus";
    } else if (name == "Id") {
        value = "nalvoro";
    } else if (name == "Title") {
        value = "Nalvoro";
    } else if (name == "Status") {
        value = "Active";
    }
    return sd_bus_message_append(reply, "s", value);
}

int StatusNotifierTray::get_window_id(sd_bus*, const char*, const char*, const char*,
                                      sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
}

int StatusNotifierTray::get_false(sd_bus*, const char*, const char*, const char*,
                                  sd_bus_message* reply, void*, sd_bus_error*) {
    // ItemIsMenu false: the host sends Activate for a left click and opens the menu on the right.
    return sd_bus_message_append(reply, "b", 0);
}

int append_pixmaps(sd_bus_message* m, const std::vector<Pixmap>& pixmaps) {
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    for (const Pixmap& p : pixmaps) {
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'r', "iiay");
        if (r >= 0)
            r = sd_bus_message_append(m, "ii", p.width, p.height);
        if (r >= 0)
            r = sd_bus_message_append_array(m, 'y', p.argb.data(), p.argb.size());
        if (r >= 0)
            r = sd_bus_message_close_container(m);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

int StatusNotifierTray::get_icon_pixmap(sd_bus*, const char*, const char*, const char*,
                                        sd_bus_message* reply, void* self, sd_bus_error*) {
    return append_pixmaps(reply, static_cast<StatusNotifierTray*>(self)->icon_);
}

int StatusNotifierTray::get_no_pixmap(sd_bus*, const char*, const char*, const char*,
                                      sd_bus_message* reply, void*, sd_bus_error*) {
    return append_pixmaps(reply, {});
}

int StatusNotifierTray::get_tooltip(sd_bus*, const char*, const char*, const char*,
                                    sd_bus_message* reply, void* self, sd_bus_error*) {
    // (icon name, icon pixmaps, title, description): the whole text as the title.
    const auto& tray = *static_cast<StatusNotifierTray*>(self);
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0)
        r = sd_bus_message_append(reply, "s", "");
    if (r >= 0)
        r = append_pixmaps(reply, {});
    if (r >= 0)
        r = sd_bus_message_append(reply, "ss", tray.tooltip_.c_str(), "");
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

int StatusNotifierTray::get_menu_path(sd_bus*, const char*, const char*, const char*,
                                      sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "o", menu_path);
}

template <TrayButton button>
int StatusNotifierTray::activated(sd_bus_message* call, void* self, sd_bus_error*) {
    auto& tray = *static_cast<StatusNotifierTray*>(self);
    const int r = sd_bus_reply_method_return(call, "");
    if (tray.setup_.on_icon_event) {
        tray.setup_.on_icon_event({TrayEventKind::click, button, true});
    }
    return r;
}

int StatusNotifierTray::ignore_call(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}

// ---------------------------------------------------------------- the menu

const sd_bus_vtable StatusNotifierTray::menu_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", get_menu_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", get_menu_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", get_menu_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", get_menu_theme_path, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", get_group_properties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", get_property, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", about_to_show_group,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

int StatusNotifierTray::get_menu_version(sd_bus*, const char*, const char*, const char*,
                                         sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 3u);
}

int StatusNotifierTray::get_menu_string(sd_bus*, const char*, const char*, const char* property,
                                        sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s",
                                 std::string_view(property) == "Status" ? "normal" : "ltr");
}

int StatusNotifierTray::get_menu_theme_path(sd_bus*, const char*, const char*, const char*,
                                            sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
}

// Reads an "as" argument.
int read_strings(sd_bus_message* m, std::vector<std::string>& out) {
    char** list = nullptr;
    const int r = sd_bus_message_read_strv(m, &list);
    if (r < 0) {
        return r;
    }
    for (char** s = list; s != nullptr && *s != nullptr; ++s) {
        out.emplace_back(*s);
        std::free(*s);
    }
    std::free(list);
    return r;
}

int StatusNotifierTray::append_properties(sd_bus_message* m, std::int32_t id,
                                          const std::vector<std::string>& names) const {
    const auto wanted = [&names](std::string_view name) {
        return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
    };
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (id == 0) {
        if (r >= 0 && wanted("children-display")) {
            r = sd_bus_message_append(m, "{sv}", "children-display", "s", "submenu");
        }
    } else {
        const std::string& label = labels_[id - 1];
        if (r >= 0 && wanted("label")) {
            r = sd_bus_message_append(m, "{sv}", "label", "s", label.c_str());
        }
        if (r >= 0 && wanted("enabled")) {
            r = sd_bus_message_append(m, "{sv}", "enabled", "b", 1);
        }
        if (r >= 0 && wanted("visible")) {
            r = sd_bus_message_append(m, "{sv}", "visible", "b", 1);
        }
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

// One entry as (ia{sv}av), its children down to `depth` levels (-1: all).
int StatusNotifierTray::append_layout(sd_bus_message* m, std::int32_t id, int depth,
                                      const std::vector<std::string>& names) const {
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0)
        r = sd_bus_message_append(m, "i", id);
    if (r >= 0)
        r = append_properties(m, id, names);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "v");
    if (id == 0 && depth != 0) {
        for (std::size_t i = 0; r >= 0 && i < labels_.size(); ++i) {
            r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
            if (r >= 0)
                r = append_layout(m, static_cast<std::int32_t>(i + 1), depth - 1, names);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
        }
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

int StatusNotifierTray::get_layout(sd_bus_message* call, void* self, sd_bus_error* error) {
    const auto& tray = *static_cast<StatusNotifierTray*>(self);
    std::int32_t parent = 0;
    std::int32_t depth = -1;
    std::vector<std::string> names;
    int r = sd_bus_message_read(call, "ii", &parent, &depth);
    if (r >= 0)
        r = read_strings(call, names);
    if (r < 0) {
        return r;
    }
    if (parent != 0 && !tray.is_item(parent)) {
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu entry");
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = sd_bus_message_append(reply, "u", tray.revision_);
    if (r >= 0)
        r = tray.append_layout(reply, parent, depth, names);
    return send_reply(reply, r);
}

int StatusNotifierTray::get_group_properties(sd_bus_message* call, void* self, sd_bus_error*) {
    const auto& tray = *static_cast<StatusNotifierTray*>(self);
    const std::int32_t* ids = nullptr;
    std::size_t size = 0;
    std::vector<std::string> names;
    int r = sd_bus_message_read_array(call, 'i', reinterpret_cast<const void**>(&ids), &size);
    std::vector<std::int32_t> wanted(ids, ids + size / sizeof(std::int32_t));
    if (r >= 0)
        r = read_strings(call, names);
    if (r < 0) {
        return r;
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (const std::int32_t id : wanted) {
        if (id != 0 && !tray.is_item(id)) {
            continue;
        }
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0)
            r = sd_bus_message_append(reply, "i", id);
        if (r >= 0)
            r = tray.append_properties(reply, id, names);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return send_reply(reply, r);
}

int StatusNotifierTray::get_property(sd_bus_message* call, void* self, sd_bus_error* error) {
    const auto& tray = *static_cast<StatusNotifierTray*>(self);
    std::int32_t id = 0;
    const char* name = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &name);
    if (r < 0) {
        return r;
    }
    const std::string_view property = name;
    sd_bus_message* reply = nullptr;
    if (id == 0 && property == "children-display") {
        r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0)
            r = sd_bus_message_append(reply, "v", "s", "submenu");
    } else if (tray.is_item(id) && property == "label") {
        r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0)
            r = sd_bus_message_append(reply, "v", "s", tray.labels_[id - 1].c_str());
    } else if (tray.is_item(id) && (property == "enabled" || property == "visible")) {
        r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0)
            r = sd_bus_message_append(reply, "v", "b", 1);
    } else {
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu property");
    }
    return send_reply(reply, r);
}

bool StatusNotifierTray::run_menu_event(std::int32_t id, const char* event_id) {
    if (id != 0 && !is_item(id)) {
        return false;
    }
    if (is_item(id) && std::string_view(event_id) == "clicked" && setup_.on_menu_event) {
        // A copy: the handler may change the menu's texts.
        const std::string item_id = setup_.item_ids[id - 1];
        setup_.on_menu_event(item_id);
    }
    return true;
}

int StatusNotifierTray::event(sd_bus_message* call, void* self, sd_bus_error* error) {
    auto& tray = *static_cast<StatusNotifierTray*>(self);
    std::int32_t id = 0;
    const char* event_id = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &event_id);
    if (r < 0) {
        return r;
    }
    // Answer first: the handler may take a moment, and the host waits for nothing from it.
    const std::string kind = event_id;
    if (id != 0 && !tray.is_item(id)) {
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu entry");
    }
    r = sd_bus_reply_method_return(call, "");
    tray.run_menu_event(id, kind.c_str());
    return r;
}

int StatusNotifierTray::event_group(sd_bus_message* call, void* self, sd_bus_error*) {
    auto& tray = *static_cast<StatusNotifierTray*>(self);
    std::vector<std::pair<std::int32_t, std::string>> events;
    int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
    while (r >= 0) {
        r = sd_bus_message_enter_container(call, 'r', "isvu");
        if (r <= 0) {
            break;
        }
        std::int32_t id = 0;
        const char* event_id = nullptr;
        r = sd_bus_message_read(call, "is", &id, &event_id);
        if (r >= 0) {
            events.emplace_back(id, event_id);
            r = sd_bus_message_skip(call, "vu");
        }
        if (r >= 0)
            r = sd_bus_message_exit_container(call);
    }
    if (r >= 0)
        r = sd_bus_message_exit_container(call);
    if (r < 0) {
        return r;
    }
    std::vector<std::int32_t> unknown;
    for (const auto& [id, kind] : events) {
        if (id != 0 && !tray.is_item(id)) {
            unknown.push_back(id);
        }
    }
    if (!events.empty() && unknown.size() == events.size()) {
        return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "no such menu entry");
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) {
        r = sd_bus_message_append_array(reply, 'i', unknown.data(),
                                        unknown.size() * sizeof(std::int32_t));
    }
    r = send_reply(reply, r);
    for (const auto& [id, kind] : events) {
        tray.run_menu_event(id, kind.c_str());
    }
    return r;
}

int StatusNotifierTray::about_to_show(sd_bus_message* call, void* self, sd_bus_error* error) {
    const auto& tray = *static_cast<StatusNotifierTray*>(self);
    std::int32_t id = 0;
    const int r = sd_bus_message_read(call, "i", &id);
    if (r < 0) {
        return r;
    }
    if (id != 0 && !tray.is_item(id)) {
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu entry");
    }
    // The texts are always current: nothing to update before showing.
    return sd_bus_reply_method_return(call, "b", 0);
}

int StatusNotifierTray::about_to_show_group(sd_bus_message* call, void* self, sd_bus_error*) {
    const auto& tray = *static_cast<StatusNotifierTray*>(self);
    const std::int32_t* ids = nullptr;
    std::size_t size = 0;
    int r = sd_bus_message_read_array(call, 'i', reinterpret_cast<const void**>(&ids), &size);
    if (r < 0) {
        return r;
    }
    std::vector<std::int32_t> unknown;
    for (std::size_t i = 0; i < size / sizeof(std::int32_t); ++i) {
        if (ids[i] != 0 && !tray.is_item(ids[i])) {
            unknown.push_back(ids[i]);
        }
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = sd_bus_message_append_array(reply, 'i', nullptr, 0);
    if (r >= 0) {
        r = sd_bus_message_append_array(reply, 'i', unknown.data(),
                                        unknown.size() * sizeof(std::int32_t));
    }
    return send_reply(reply, r);
}

void StatusNotifierTray::items_properties_updated(int id) {
    if (bus_ == nullptr) {
        return;
    }
    sd_bus_message* m = nullptr;
    int r =
        sd_bus_message_new_signal(bus_, &m, menu_path, menu_interface, "ItemsPropertiesUpdated");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "(ia{sv})");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'r', "ia{sv}");
    if (r >= 0)
        r = sd_bus_message_append(m, "i", id);
    if (r >= 0)
        r = append_properties(m, id, {"label"});
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "(ias)");
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        sd_bus_send(bus_, m, nullptr);
    sd_bus_message_unref(m);
}

// ---------------------------------------------------------------- registration

void StatusNotifierTray::register_with_watcher() {
    registration_ = sd_bus_slot_unref(registration_);
    answered_ = false;
    const int r = sd_bus_call_method_async(bus_, &registration_, watcher_name, watcher_path,
                                           watcher_name, "RegisterStatusNotifierItem",
                                           on_registered, this, "s", bus_name_.c_str());
    if (r < 0) {
        answered_ = true;
        refusal_name_ = "call";
        refusal_text_ = system_error_text(r);
    }
}

int StatusNotifierTray::on_registered(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& tray = *static_cast<StatusNotifierTray*>(self);
    tray.answered_ = true;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        tray.refusal_name_ = error->name != nullptr ? error->name : "";
        tray.refusal_text_ = error->message != nullptr ? error->message : "";
    } else {
        tray.refusal_name_.clear();
        tray.refusal_text_.clear();
    }
    return 0;
}

int StatusNotifierTray::on_owner_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& tray = *static_cast<StatusNotifierTray*>(self);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0) {
        return 0;
    }
    // A watcher (re)started: it knows nothing of us yet.
    if (std::string_view(name) == watcher_name && new_owner != nullptr && *new_owner != '\0') {
        tray.register_with_watcher();
    }
    return 0;
}

std::expected<void, std::string> StatusNotifierTray::start() {
    int r = sd_bus_open_user(&bus_);
    if (r < 0) {
        bus_ = nullptr;
        return std::unexpected("no session bus (" + system_error_text(r) + ")");
    }
    // The name hosts know the item by; taken by another tray of this process, the next number.
    for (int n = 1; n <= 16; ++n) {
        bus_name_ =
            "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(n);
        r = sd_bus_request_name(bus_, bus_name_.c_str(), 0);
        if (r != -EEXIST) {
            break;
        }
    }
    if (r < 0) {
        return std::unexpected("cannot own " + bus_name_ + " on the session bus (" +
                               system_error_text(r) + ")");
    }
    r = sd_bus_add_object_vtable(bus_, &item_object_, item_path, item_interface, item_vtable, this);
    if (r >= 0) {
        r = sd_bus_add_object_vtable(bus_, &menu_object_, menu_path, menu_interface, menu_vtable,
                                     this);
    }
    if (r < 0) {
        return std::unexpected("cannot export the tray icon (" + system_error_text(r) + ")");
    }
    r = sd_bus_match_signal(bus_, &owner_match_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", on_owner_changed, this);
    if (r < 0) {
        return std::unexpected("cannot watch the session bus (" + system_error_text(r) + ")");
    }

    // Wait briefly for the watcher's answer, serving the bus meanwhile (a watcher may read our
    // properties before it answers).
    register_with_watcher();
    const auto until = std::chrono::steady_clock::now() + registration_wait;
    while (!answered_) {
        r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            return std::unexpected("the session bus failed (" + system_error_text(r) + ")");
        }
        if (r > 0) {
            continue;
        }
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;  // a slow watcher: its answer comes later
        }
        sd_bus_wait(bus_, static_cast<std::uint64_t>(
                              std::chrono::ceil<std::chrono::microseconds>(left).count()));
    }
    if (answered_ && refusal_name_ == "org.freedesktop.DBus.Error.ServiceUnknown") {
        return std::unexpected("no StatusNotifierWatcher on the session bus");
    }
    if (answered_ && !refusal_name_.empty()) {
        return std::unexpected("the StatusNotifierWatcher refused the icon (" + refusal_text_ +
                               ")");
    }
    sd_bus_flush(bus_);
    return {};
}

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> create_tray(TraySetup setup) {
    auto tray = std::make_unique<StatusNotifierTray>(std::move(setup));
    if (auto started = tray->start(); !started) {
        return std::unexpected(started.error());
    }
    return tray;
}

}  // namespace nalvoro
