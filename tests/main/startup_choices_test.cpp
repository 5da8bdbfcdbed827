#include "main/startup_choices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nalvoro {
namespace {

using Names = std::vector<std::string>;
constexpr std::optional<std::string> none = std::nullopt;

TEST(StartupChoices, Language) {
    constexpr std::uint16_t turkish = 0x041F;
    constexpr std::uint16_t english = 0x0409;
    constexpr std::uint16_t turkish_other_sublanguage = 0x081F;
    struct Case {
        std::optional<std::string> stored;
        std::uint16_t system;
        bool english;
    };
    const std::vector<Case> cases = {
        {"en", turkish, true},   {"tr", english, false},  {"EN", english, false},
        {"", english, false},    {"en ", english, false}, {none, english, true},
        {none, turkish, false},  {none, turkish_other_sublanguage, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_english(c.stored, c.system), c.english)
            << (c.stored ? "\"" + *c.stored + "\"" : "absent") << " system " << c.system;
    }
}

TEST(StartupChoices, Microphone) {
    const Names usual = {"Built-in Audio", "USB Headset", "CABLE Output (VB-Audio Virtual Cable)"};
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        Names inputs;
        std::optional<std::string> default_mic;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {"stored and present", "USB Headset", usual, "Built-in Audio", "USB Headset"},
        // The cable's capture end carries the program's own output: never the microphone.
        {"stored cable: passed over", "CABLE Output (VB-Audio Virtual Cable)", usual, none,
         "Built-in Audio"},
        {"stored product cable: passed over", "Nalvoro Mikrofon (Nalvoro)",
         {"Nalvoro Mikrofon (Nalvoro)", "Virtual A"}, none, "Virtual A"},
        {"only cables: none", none,
         {"CABLE Output (VB-Audio Virtual Cable)", "Nalvoro Mikrofon (Nalvoro)"},
         "CABLE Output (VB-Audio Virtual Cable)", ""},
        {"a cable before the unacceptable ones", none,
         {"CABLE Output (VB-Audio Virtual Cable)", "Steam Streaming B"}, none,
         "Steam Streaming B"},
        {"stored gone: the default", "Old Mic", usual, "USB Headset", "USB Headset"},
        {"stored gone, no default: first acceptable", "Old Mic",
         {"CABLE Output (VB-Audio Virtual Cable)", "Built-in Audio"}, none, "Built-in Audio"},
        {"default is a cable", none, {"CABLE Output (VB-Audio Virtual Cable)", "Built-in Audio"},
         "CABLE Output (VB-Audio Virtual Cable)", "Built-in Audio"},
        {"default is Steam Streaming", none, {"Steam Streaming Microphone", "Built-in Audio"},
         "Steam Streaming Microphone", "Built-in Audio"},
        {"default holds Virtual", none, {"Virtual Mic", "Built-in Audio"}, "Virtual Mic",
         "Built-in Audio"},
        {"product cable name", none, {"Nalvoro Mikrofon (Nalvoro)", "Built-in Audio"}, none,
         "Built-in Audio"},
        {"default not an input", none, usual, "Elsewhere", "Built-in Audio"},
        {"case matters in the tests", none, {"virtual mic"}, none, "virtual mic"},
        {"every input unacceptable: the first", none, {"Virtual A", "Steam Streaming B"},
         "Steam Streaming B", "Virtual A"},
        {"no input at all", "USB Headset", {}, "USB Headset", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_microphone(c.stored, c.inputs, c.default_mic), c.chosen) << c.name;
    }
}

TEST(StartupChoices, CableOutput) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        Names cables;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {"stored and present", "Other (VB-Audio Virtual Cable)",
         {"CABLE Input (VB-Audio Virtual Cable)", "Other (VB-Audio Virtual Cable)"},
         "Other (VB-Audio Virtual Cable)"},
        {"stored gone: a preferred prefix", "Gone",
         {"Other (VB-Audio Virtual Cable)", "CABLE Input (VB-Audio Virtual Cable)"},
         "CABLE Input (VB-Audio Virtual Cable)"},
        {"Nalvoro prefix", none, {"Other (VB-Audio Virtual Cable)", "Nalvoro Kablo (Nalvoro)"},
         "Nalvoro Kablo (Nalvoro)"},
        {"Sanal Kablo prefix", none, {"X (Nalvoro)", "Sanal Kablo (Nalvoro)"},
         "Sanal Kablo (Nalvoro)"},
        {"no prefix: the first", none,
         {"Other (VB-Audio Virtual Cable)", "More (VB-Audio Virtual Cable)"},
         "Other (VB-Audio Virtual Cable)"},
        {"prefix is case-sensitive", none, {"A (Nalvoro)", "cable input (Nalvoro)"}, "A (Nalvoro)"},
        {"no cable", "CABLE Input (VB-Audio Virtual Cable)", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_cable_output(c.stored, c.cables), c.chosen) << c.name;
    }
}

TEST(StartupChoices, SwitchesAndPreset) {
    EXPECT_TRUE(read_switch(none));
    EXPECT_TRUE(read_switch("true"));
    for (const char* value : {"True", "1", "", "false", "true ", "yes"}) {
        EXPECT_FALSE(read_switch(value)) << value;
    }

    struct Case {
        std::optional<std::string> stored;
        std::uint64_t preset;
    };
    const std::vector<Case> cases = {
        {none, 0},    {"0", 0},     {"1", 1},     {"3", 3},     {"+2", 2},     {"002", 2},
        {"4", 0},     {"-1", 0},    {"", 0},      {"+", 0},     {"2 ", 0},     {" 2", 0},
        {"two", 0},   {"++2", 0},   {"2x", 0},    {"18446744073709551615", 0},
        {"18446744073709551616", 0},  {"99999999999999999999999", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_preset(c.stored), c.preset) << (c.stored ? *c.stored : "absent");
    }
}

}  // namespace
}  // namespace nalvoro
