// The StatusNotifierItem against a watcher that plays the tray host, on a private session bus.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "platform/tray.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/scoped_env.h"

namespace nalvoro {
namespace {

using testing::ChildProcess;
using testing::PrivateBus;

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

class LinuxTray : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivateBus::available() || std::system("test -x /usr/bin/python3") != 0) {
            GTEST_SKIP() << "needs dbus-daemon and /usr/bin/python3";
        }
        bus.emplace();
    }
    void TearDown() override {
        tray.reset();
        watcher.reset();
        bus.reset();
    }

    // Starts a watcher and waits until it owns its name.
    std::unique_ptr<ChildProcess> start_watcher() {
        auto started = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-B", NALVORO_SNI_WATCHER});
        const auto line = started->read_line(std::chrono::seconds(10));
        EXPECT_EQ(line.value_or("<nothing>"), "ready");
        return started;
    }

    std::expected<std::unique_ptr<Tray>, std::string> create() {
        TraySetup setup;
        setup.item_ids = {"open", "toggle", "quit"};
        setup.on_icon_event = [this](const TrayIconEvent& event) { icon_events.push_back(event); };
        setup.on_menu_event = [this](std::string_view id) {
            menu_events.emplace_back(id);
            // The program's handler changes the menu from inside the event.
            if (id == "toggle") {
                tray->set_item_text("toggle", "Turn on (Ctrl+Alt+N)");
            }
        };
        return create_tray(std::move(setup));
    }

    void serve() {
        if (tray) {
            tray->dispatch();
        }
    }

    // The next line of `from` whose first field is `word` (or "error"), serving the tray while
    // waiting; "signal" and "registered" lines met on the way are kept in `seen`.
    std::vector<std::string> await(ChildProcess& from, const std::string& word) {
        for (;;) {
            const auto line = from.read_line(std::chrono::seconds(5), tray ? tray->wait_fd() : -1,
                                             [this] { serve(); });
            if (!line) {
                ADD_FAILURE() << "no \"" << word << "\" from the watcher";
                return {};
            }
            auto fields = split_tabs(*line);
            if (!fields.empty() && (fields[0] == word || fields[0] == "error")) {
                return fields;
            }
            seen.push_back(*line);
        }
    }
    std::vector<std::string> ask(const std::string& command, const std::string& reply) {
        watcher->write_line(command);
        return await(*watcher, reply);
    }
    bool saw(const std::string& line) const {
        return std::find(seen.begin(), seen.end(), line) != seen.end();
    }

    void set_up_registered_tray() {
        watcher = start_watcher();
        auto created = create();
        ASSERT_TRUE(created.has_value()) << created.error();
        tray = std::move(*created);
        tray->set_item_text("open", "Open panel");
        tray->set_item_text("toggle", "Turn off (Ctrl+Alt+N)");
        tray->set_item_text("quit", "Quit");
        tray->set_tooltip("Nalvoro — noise cancellation on");
        const auto registered = await(*watcher, "registered");
        ASSERT_EQ(registered.size(), 2u);
        EXPECT_EQ(registered[1].rfind("org.kde.StatusNotifierItem-", 0), 0u) << registered[1];
    }

    std::optional<PrivateBus> bus;
    std::unique_ptr<ChildProcess> watcher;
    std::unique_ptr<Tray> tray;
    std::vector<TrayIconEvent> icon_events;
    std::vector<std::string> menu_events;
    std::vector<std::string> seen;
};

TEST_F(LinuxTray, RegistersAndShowsItsPropertiesMenuTooltipAndIcon) {
    ASSERT_NO_FATAL_FAILURE(set_up_registered_tray());
    EXPECT_EQ(
        ask("props", "props"),
        (std::vector<std::string>{
            "props", "AttentionIconName=", "AttentionMovieName=", "Category=ApplicationStatus",
            "IconName=", "IconThemePath=", "Id=nalvoro", "ItemIsMenu=0", "Menu=/MenuBar",
            "OverlayIconName=", "Status=Active", "Title=Nalvoro", "WindowId=0"}));
    EXPECT_EQ(ask("menu", "menu"),
              (std::vector<std::string>{"menu", "Open panel", "Turn off (Ctrl+Alt+N)", "Quit"}));
    EXPECT_EQ(ask("tooltip", "tooltip"),
              (std::vector<std::string>{"tooltip", "Nalvoro — noise cancellation on"}));
    EXPECT_EQ(ask("about", "about"), (std::vector<std::string>{"about", "submenu"}));

    const auto on = ask("icon", "icon");
    ASSERT_EQ(on.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(on.begin() + 1, on.begin() + 7),
              (std::vector<std::string>{"16x16", "22x22", "24x24", "32x32", "48x48", "64x64"}));
    // Opaque accent gradient inside the microphone's outline: red below green below blue.
    const std::string centre = on[7];
    ASSERT_EQ(centre.size(), std::string("centre=AARRGGBB").size()) << centre;
    const auto channel = [&centre](int i) {
        return std::stoi(centre.substr(7 + 2 * i, 2), nullptr, 16);
    };
    EXPECT_EQ(channel(0), 255);
    EXPECT_LT(channel(1), channel(2));
    EXPECT_LT(channel(2), channel(3));

    ASSERT_TRUE(tray->set_icon_group(2));
    // The slash of the crossed microphone runs through the centre, in the muted grey.
    EXPECT_EQ(ask("icon", "icon").back(), "centre=FF8B91A7");
    ASSERT_TRUE(tray->set_icon_group(0));
    EXPECT_EQ(ask("icon", "icon"), (std::vector<std::string>{"icon", "centre=none"}));
    EXPECT_FALSE(tray->set_icon_group(7));
}

TEST_F(LinuxTray, ChangesAreSignalledAndSeenByTheHost) {
    ASSERT_NO_FATAL_FAILURE(set_up_registered_tray());
    ask("menu", "menu");  // settles what creation sent
    seen.clear();
    tray->set_item_text("toggle", "Aç (Ctrl+Alt+N)");
    tray->set_tooltip("Nalvoro — kapalı");
    ASSERT_TRUE(tray->set_icon_group(2));
    EXPECT_EQ(ask("menu", "menu"),
              (std::vector<std::string>{"menu", "Open panel", "Aç (Ctrl+Alt+N)", "Quit"}));
    EXPECT_EQ(ask("tooltip", "tooltip"), (std::vector<std::string>{"tooltip", "Nalvoro — kapalı"}));
    for (const char* member :
         {"ItemsPropertiesUpdated", "LayoutUpdated", "NewToolTip", "NewIcon"}) {
        EXPECT_TRUE(saw(std::string("signal\t") + member)) << member;
    }
    // The same values again change nothing and signal nothing.
    seen.clear();
    tray->set_item_text("toggle", "Aç (Ctrl+Alt+N)");
    tray->set_tooltip("Nalvoro — kapalı");
    ASSERT_TRUE(tray->set_icon_group(2));
    ask("menu", "menu");
    EXPECT_TRUE(seen.empty()) << seen.front();
}

TEST_F(LinuxTray, ActivateAndMenuEventsReachTheHandlers) {
    ASSERT_NO_FATAL_FAILURE(set_up_registered_tray());
    EXPECT_EQ(ask("activate", "activated"), std::vector<std::string>{"activated"});
    ASSERT_EQ(icon_events.size(), 1u);
    EXPECT_EQ(icon_events[0].kind, TrayEventKind::click);
    EXPECT_EQ(icon_events[0].button, TrayButton::left);
    EXPECT_TRUE(icon_events[0].released);
    EXPECT_EQ(ask("secondary", "secondary"), std::vector<std::string>{"secondary"});
    ASSERT_EQ(icon_events.size(), 2u);
    EXPECT_EQ(icon_events[1].button, TrayButton::middle);

    EXPECT_EQ(ask("click\tOpen panel", "clicked"), std::vector<std::string>{"clicked"});
    EXPECT_EQ(ask("click\tTurn off (Ctrl+Alt+N)", "clicked"), std::vector<std::string>{"clicked"});
    EXPECT_EQ(ask("click-group\tQuit", "clicked"), std::vector<std::string>{"clicked"});
    EXPECT_EQ(menu_events, (std::vector<std::string>{"open", "toggle", "quit"}));
    // The toggle's handler relabelled the item while the event was being served.
    EXPECT_EQ(ask("menu", "menu"),
              (std::vector<std::string>{"menu", "Open panel", "Turn on (Ctrl+Alt+N)", "Quit"}));

    const auto unknown = ask("click-id\t42", "clicked");
    ASSERT_FALSE(unknown.empty());
    EXPECT_EQ(unknown[0], "error");
    EXPECT_EQ(menu_events.size(), 3u);
    EXPECT_EQ(icon_events.size(), 2u);
}

TEST_F(LinuxTray, AWatcherThatComesLaterIsRegisteredWith) {
    ASSERT_NO_FATAL_FAILURE(set_up_registered_tray());
    watcher->write_line("quit");
    watcher.reset();
    watcher = start_watcher();
    await(*watcher, "registered");
    EXPECT_EQ(ask("menu", "menu").size(), 4u);
}

TEST_F(LinuxTray, WithoutAWatcherCreationFails) {
    auto created = create();
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), "no StatusNotifierWatcher on the session bus");
}

TEST_F(LinuxTray, WithoutASessionBusCreationFails) {
    const testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS",
                                    "unix:path=/nonexistent/nalvoro-bus");
    auto created = create();
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().rfind("no session bus (", 0), 0u) << created.error();
}

TEST_F(LinuxTray, ALostBusStopsBeingWaitedOn) {
    ASSERT_NO_FATAL_FAILURE(set_up_registered_tray());
    watcher.reset();
    bus.reset();  // the daemon ends
    // A hung-up descriptor is readable for ever: the loop must not be handed it again.
    for (int i = 0; i < 50 && tray->wait_fd() >= 0; ++i) {
        tray->dispatch();
    }
    EXPECT_EQ(tray->wait_fd(), -1);
    EXPECT_FALSE(tray->deadline().has_value());
    tray->set_tooltip("still safe to call");
}

}  // namespace
}  // namespace nalvoro
