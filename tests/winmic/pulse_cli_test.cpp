#include "winmic/pulse/pulse_cli.h"

#include <gtest/gtest.h>

namespace nalvoro::pulse {
namespace {

TEST(PulseCli, DescriptionSplitsAtItsLastParentheses) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"CABLE Input (VB-Audio Virtual Cable)", "CABLE Input", "VB-Audio Virtual Cable"},
        {"Monitor of CABLE Input (VB-Audio Virtual Cable)", "Monitor of CABLE Input",
         "VB-Audio Virtual Cable"},
        {"Speakers (Realtek(R) Audio)", "Speakers", "Realtek(R) Audio"},
        {"A (B) (C)", "A (B)", "C"},
        {"Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo", ""},
        {"Odd (open", "Odd (open", ""},
        {"Unbalanced)", "Unbalanced)", ""},
        {"(Nalvoro)", "", "Nalvoro"},
        {"", "", ""},
    };
    for (const auto& [text, description, interface_name] : cases) {
        const SplitDescription split = split_description(text);
        EXPECT_EQ(split.description, description) << text;
        EXPECT_EQ(split.interface_name, interface_name) << text;
    }
    EXPECT_EQ(join_description("Nalvoro Cable", "VB-Audio Virtual Cable"),
              "Nalvoro Cable (VB-Audio Virtual Cable)");
    EXPECT_EQ(join_description("Plain", ""), "Plain");
}

TEST(PulseCli, UpdateLineAddressesByIndexAndHexEncodesTheValue) {
    EXPECT_EQ(proplist_update_line(false, 3, "A b"),
              "update-sink-proplist 3 device.description=hex:41206200\n");
    // Quotes, line feeds and non-ASCII bytes cannot leave the value.
    EXPECT_EQ(proplist_update_line(true, 12, "\"\n\xC4\x9F"),
              "update-source-proplist 12 device.description=hex:220ac49f00\n");
}

TEST(PulseCli, SocketArgumentAndServerFolder) {
    EXPECT_EQ(socket_argument("socket=/tmp/x/cli"), "/tmp/x/cli");
    EXPECT_EQ(socket_argument("auth-anonymous=1 socket=\"/tmp/a b/cli\" other=2"), "/tmp/a b/cli");
    EXPECT_EQ(socket_argument("socket='/tmp/q\\'s/cli'"), "/tmp/q's/cli");
    EXPECT_FALSE(socket_argument(""));
    EXPECT_FALSE(socket_argument("sockets=/x"));

    EXPECT_EQ(socket_folder("unix:/run/user/0/pulse/native"), "/run/user/0/pulse");
    EXPECT_EQ(socket_folder("/tmp/p/native"), "/tmp/p");
    EXPECT_EQ(socket_folder("{abc}unix:/tmp/p/native"), "/tmp/p");
    EXPECT_FALSE(socket_folder("tcp:localhost:4713"));
    EXPECT_FALSE(socket_folder(""));
}

TEST(PulseCli, UnreachableSocketFails) {
    EXPECT_FALSE(run_cli_command("/nonexistent/nalvoro/cli", "help\n"));
    EXPECT_FALSE(run_cli_command(std::string(200, 'x'), "help\n"));
}

}  // namespace
}  // namespace nalvoro::pulse
