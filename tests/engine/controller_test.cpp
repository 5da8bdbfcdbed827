#include "engine/controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "audio/fake/fake_audio.h"
#include "embedded/denoiser_test_models.h"
#include "platform/ui_language.h"
#include "support/diagnostic_capture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "winmic/default_switch.h"
#include "winmic/fake/fake_endpoint_services.h"

namespace nalvoro {
namespace {

using namespace std::chrono_literals;
using audio::Direction;
using audio::FakeAudio;
using audio::FakeDeviceId;
using audio::SampleFormat;
using ::testing::AllOf;
using ::testing::Contains;
using testing::DiagnosticCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::read_file;
using testing::ScopedEnv;
using ::testing::SizeIs;
using testing::TempFolder;
using testing::write_file;

constexpr const char* kMic = "USB Mic";
constexpr const char* kCable = "CABLE Input (VB-Audio Virtual Cable)";
constexpr const char* kRetry = " — yeniden deneniyor…";
const std::string kStarted = std::string("başladı: ") + kMic + " -> " + kCable;

std::string failed_line(const std::string& text) {
    return std::string("başlatılamadı (") + kMic + " -> " + kCable + "): " + text;
}

// A Host that logs every stream build, start and release of the host it wraps, so a test can see
// the order in which a failed build cleans up.
class LoggingHost final : public audio::Host {
  public:
    LoggingHost(audio::Host& inner, std::vector<std::string>& log) : inner_(inner), log_(log) {}

    std::expected<std::vector<std::shared_ptr<audio::Device>>, std::string> devices(
        Direction direction) override {
        return inner_.devices(direction);
    }
    std::shared_ptr<audio::Device> default_output_device() override {
        return inner_.default_output_device();
    }

  protected:
    std::expected<std::unique_ptr<audio::Stream>, std::string> build_stream(
        Direction direction, const audio::Device& device, const audio::StreamConfig& config,
        audio::InputDataCallback on_input, audio::OutputDataCallback on_output,
        audio::ErrorCallback on_error) override {
        if (direction == Direction::Input) {
            return wrap("capture", inner_.build_input_stream(device, config, std::move(on_input),
                                                             std::move(on_error)));
        }
        return wrap("render", inner_.build_output_stream(device, config, std::move(on_output),
                                                         std::move(on_error)));
    }

  private:
    class Stream final : public audio::Stream {
      public:
        Stream(std::unique_ptr<audio::Stream> inner, std::string what,
               std::vector<std::string>& log)
            : inner_(std::move(inner)), what_(std::move(what)), log_(log) {}
        ~Stream() override {
            inner_.reset();
            log_.push_back("release " + what_);
        }
        std::expected<void, std::string> start() override {
            auto started = inner_->start();
            log_.push_back("start " + what_ + (started ? "" : " failed"));
            return started;
        }

      private:
        std::unique_ptr<audio::Stream> inner_;
        std::string what_;
        std::vector<std::string>& log_;
    };

    std::expected<std::unique_ptr<audio::Stream>, std::string> wrap(
        const std::string& what, std::expected<std::unique_ptr<audio::Stream>, std::string> built) {
        log_.push_back("build " + what + (built ? "" : " failed"));
        if (!built) {
            return built;
        }
        return std::make_unique<Stream>(std::move(*built), what, log_);
    }

    audio::Host& inner_;
    std::vector<std::string>& log_;
};

// Endpoint services that run `on_call` before every call into the services they wrap: a test sees
// what the panel could read while the controller works on the default microphone.
class WatchedEndpoints final : public EndpointServices {
  public:
    WatchedEndpoints(EndpointServices& inner, std::function<void()> on_call)
        : inner_(inner), on_call_(std::move(on_call)) {}

    std::expected<std::unique_ptr<DeviceEnumerator>, std::string> create_enumerator() override {
        on_call_();
        return inner_.create_enumerator();
    }
    std::expected<std::unique_ptr<DefaultEndpointSetter>, std::string> create_default_setter()
        override {
        on_call_();
        return inner_.create_default_setter();
    }
    std::expected<std::unique_ptr<MediaDeviceList>, std::string> media_devices() override {
        on_call_();
        return inner_.media_devices();
    }
    std::uint16_t user_ui_language() override { return inner_.user_ui_language(); }

  private:
    EndpointServices& inner_;
    std::function<void()> on_call_;
};

// A microphone, a cable and their endpoints, a ControlBlock that wants suppression, and a
// controller run on the test's thread: `between` runs in place of each 500 ms sleep.
struct Rig {
    Rig() {
        set_english_ui(true);
        mic = audio->add_device(Direction::Input,
                                {.name = kMic, .channels = 1, .sample_rate = 44100});
        cable = audio->add_device(Direction::Output,
                                  {.name = kCable, .channels = 2, .sample_rate = 48000});
        endpoints.add_endpoint(
            {.id = "{mic}", .description = "Microphone", .interface_name = kMic});
        endpoints.add_endpoint({.id = "{cable-out}",
                                .description = "CABLE Output",
                                .interface_name = "VB-Audio Virtual Cable"});
        endpoints.add_endpoint({.id = "{cable-in}",
                                .flow = DataFlow::render,
                                .description = "CABLE Input",
                                .interface_name = "VB-Audio Virtual Cable"});
        endpoints.set_default_capture("{mic}");
        control->mic_name = kMic;
        control->output_name = kCable;
        control->enabled = true;
        control->make_default = false;
    }
    ~Rig() { set_english_ui(true); }

    // Runs controller_loop until a cycle sees quit_requested (set by `between`, or after 100
    // cycles so a broken controller cannot hang the test).
    void run(const std::function<void(int cycle)>& between) {
        int cycle = 0;
        ControllerServices services{
            .host = host_in_use(),
            .endpoints = watched ? static_cast<EndpointServices&>(*watched) : endpoints,
            .sleep =
                [&](std::chrono::nanoseconds duration) {
                    sleeps.push_back(duration);
                    // Lines the test's own doings cause (a fake's error callback) are not the
                    // controller's.
                    DiagnosticCapture test_doings;
                    between(++cycle);
                    if (cycle >= 100) {
                        control->quit_requested = true;
                    }
                },
            .load_denoiser = load_denoiser,
        };
        controller_loop(control, services);
    }

    audio::Host& host_in_use() { return logging ? static_cast<audio::Host&>(*logging) : *host; }

    // The controller's diagnostic lines so far (the worker and the stream callbacks write theirs
    // from their own threads).
    std::vector<std::string> lines() const { return diagnostics.lines_from(controller_thread); }

    std::size_t count_lines(std::string_view prefix) const {
        const std::vector<std::string> said = lines();
        return std::count_if(said.begin(), said.end(),
                             [&](const std::string& l) { return l.starts_with(prefix); });
    }

    std::string status() {
        std::lock_guard lock(control->status_lock);
        return control->status_text;
    }

    std::filesystem::path prev_mic_file() const {
        return appdata.path() / "Nalvoro" / "prev_mic.txt";
    }

    TempFolder appdata;
    ScopedEnv appdata_env{"APPDATA", appdata.path().string()};
    ScopedEnv no_debug{"MIRVEL_DEBUG", std::nullopt};
    ScopedEnv no_dump{"MIRVEL_DUMP", std::nullopt};
    std::shared_ptr<FakeAudio> audio = FakeAudio::create();
    std::unique_ptr<audio::Host> host = audio->make_host();
    std::unique_ptr<LoggingHost> logging;
    FakeDeviceId mic{};
    FakeDeviceId cable{};
    FakeEndpointServices endpoints;
    std::unique_ptr<WatchedEndpoints> watched;  // used in place of `endpoints` when set
    std::shared_ptr<ControlBlock> control =
        std::make_shared<ControlBlock>(std::make_shared<EngineShared>());
    DenoiserLoader load_denoiser = [] {
        return create_denoiser_from_model(embedded::identity_model().bytes());
    };
    DiagnosticCapture diagnostics;
    std::thread::id controller_thread = std::this_thread::get_id();  // run() runs the loop here
    std::vector<std::chrono::nanoseconds> sleeps;
};

// ------------------------------------------------------------------------- builds and teardown

TEST(Controller, FirstCycleBuildsAndQuitTearsDownWithoutSleeping) {
    Rig rig;
    rig.run([&](int cycle) {
        if (cycle == 1) {
            EXPECT_TRUE(rig.control->pipeline_running);
            EXPECT_EQ(rig.status(), "");
            const auto streams = rig.audio->streams();
            ASSERT_THAT(streams, SizeIs(2));
            EXPECT_EQ(streams[0].device, rig.mic);
            EXPECT_EQ(streams[0].config, (audio::StreamConfig{1, 44100, SampleFormat::F32}));
            EXPECT_EQ(streams[1].device, rig.cable);
            EXPECT_EQ(streams[1].config, (audio::StreamConfig{2, 48000, SampleFormat::F32}));
            EXPECT_TRUE(streams[0].started && streams[1].started);
            rig.control->quit_requested = true;
        }
    });
    EXPECT_THAT(rig.lines(), ElementsAre(kStarted));
    EXPECT_THAT(rig.sleeps, ElementsAre(500ms));
    EXPECT_FALSE(rig.control->pipeline_running);
    for (const auto& stream : rig.audio->streams()) {
        EXPECT_TRUE(stream.released);
    }
    EXPECT_EQ(rig.control.use_count(), 1) << "the loop keeps no reference after it ends";
}

TEST(Controller, CarriesTheMicrophoneToEveryChannelOfTheCable) {
    Rig rig;
    rig.audio->set_signal(rig.mic, [](std::uint64_t frame, std::uint16_t) {
        return 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * frame / 44100.0));
    });
    std::vector<float> rendered;
    rig.run([&](int) {
        // The worker runs on its own thread: feed it and give it time until sound comes out.
        for (int step = 0; step < 400; ++step) {
            rig.audio->advance(10ms);
            std::this_thread::sleep_for(2ms);
            const auto more = rig.audio->take_rendered(rig.cable);
            rendered.insert(rendered.end(), more.begin(), more.end());
            if (step > 50 && std::any_of(rendered.begin(), rendered.end(),
                                         [](float v) { return std::abs(v) > 0.05f; })) {
                break;
            }
        }
        rig.control->quit_requested = true;
    });
    ASSERT_THAT(rendered, Not(IsEmpty()));
    EXPECT_TRUE(
        std::any_of(rendered.begin(), rendered.end(), [](float v) { return std::abs(v) > 0.05f; }));
    for (std::size_t i = 0; i + 1 < rendered.size(); i += 2) {
        ASSERT_TRUE(std::isfinite(rendered[i])) << i;
        ASSERT_EQ(rendered[i], rendered[i + 1]) << "frame " << i / 2;
    }
    EXPECT_GT(rig.control->engine->input_level.load(), 0.0f);
}

TEST(Controller, DeviceMissingAndComingBack) {
    Rig rig;
    rig.run([&](int cycle) {
        switch (cycle) {
            case 1:
                ASSERT_TRUE(rig.control->pipeline_running);
                rig.audio->remove_device(rig.mic);  // error callback: restart_requested
                EXPECT_TRUE(rig.control->engine->restart_requested);
                break;
            case 2:
                EXPECT_FALSE(rig.control->pipeline_running);
                EXPECT_EQ(rig.status(), std::string("Device not found: ") + kMic + kRetry);
                EXPECT_TRUE(rig.audio->streams()[0].released && rig.audio->streams()[1].released);
                set_english_ui(false);
                break;
            case 3:
                EXPECT_EQ(rig.status(), std::string("Cihaz bulunamadı: ") + kMic + kRetry);
                rig.control->enabled = false;
                break;
            case 4:
                EXPECT_EQ(rig.status(), "") << "switching off clears the failure";
                EXPECT_FALSE(rig.control->pipeline_running);
                rig.audio->restore_device(rig.mic);
                rig.control->enabled = true;
                break;
            case 5:
                EXPECT_TRUE(rig.control->pipeline_running);
                EXPECT_EQ(rig.status(), "");
                EXPECT_FALSE(rig.control->engine->restart_requested);
                rig.control->quit_requested = true;
                break;
        }
    });
    EXPECT_THAT(rig.lines(),
                ElementsAre(kStarted, failed_line(std::string("Device not found: ") + kMic),
                            failed_line(std::string("Cihaz bulunamadı: ") + kMic), kStarted));
    EXPECT_THAT(rig.audio->streams(), SizeIs(4));
}

TEST(Controller, ARepeatedFailureIsPrintedOnceUntilItChangesOrABuildSucceeds) {
    Rig rig;
    rig.audio->remove_device(rig.mic);
    rig.run([&](int cycle) {
        switch (cycle) {
            case 3:
                set_english_ui(false);  // the same failure in other words is news
                break;
            case 5:
                rig.audio->restore_device(rig.mic);
                break;
            case 6:
                EXPECT_TRUE(rig.control->pipeline_running);
                rig.audio->remove_device(rig.mic);
                break;
            case 8:
                rig.control->quit_requested = true;
                break;
        }
    });
    const std::string english = failed_line(std::string("Device not found: ") + kMic);
    const std::string turkish = failed_line(std::string("Cihaz bulunamadı: ") + kMic);
    EXPECT_THAT(rig.lines(), ElementsAre(english, turkish, kStarted, turkish));
}

TEST(Controller, OnlyF32DevicesAreAccepted) {
    struct Case {
        SampleFormat mic;
        SampleFormat cable;
        bool english;
        std::string text;
    };
    const Case cases[] = {
        {SampleFormat::I16, SampleFormat::F32, false, "Desteklenmeyen örnek formatı: I16"},
        {SampleFormat::I16, SampleFormat::I32, true, "Unsupported sample format: I16"},
        {SampleFormat::F32, SampleFormat::U8, true, "Unsupported sample format: U8"},
        {SampleFormat::F64, SampleFormat::F32, true, "Unsupported sample format: F64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig;
        rig.audio = FakeAudio::create();
        rig.host = rig.audio->make_host();
        rig.audio->add_device(Direction::Input, {.name = kMic, .sample_format = c.mic});
        rig.audio->add_device(Direction::Output, {.name = kCable, .sample_format = c.cable});
        set_english_ui(c.english);
        rig.run([&](int) {
            EXPECT_EQ(rig.status(), c.text + kRetry);
            rig.control->quit_requested = true;
        });
        EXPECT_THAT(rig.lines(), ElementsAre(failed_line(c.text)));
        EXPECT_THAT(rig.audio->streams(), IsEmpty());
    }
}

TEST(Controller, StreamErrorRebuildsInTheNextCycle) {
    Rig rig;
    rig.run([&](int cycle) {
        if (cycle == 1) {
            EXPECT_EQ(rig.audio->raise_stream_error(rig.cable, "device lost"), 1u);
        } else {
            rig.control->quit_requested = true;
        }
    });
    const auto streams = rig.audio->streams();
    ASSERT_THAT(streams, SizeIs(4));
    EXPECT_TRUE(streams[0].released && streams[1].released);
    EXPECT_TRUE(streams[2].started && streams[3].started);
    EXPECT_THAT(rig.lines(), ElementsAre(kStarted, kStarted));
    EXPECT_FALSE(rig.control->engine->restart_requested);
}

TEST(Controller, AWorkerThatEndsIsReplaced) {
    Rig rig;
    TempFolder scratch;
    // The worker reports a loaded model, then cannot create its dump files and ends.
    const ScopedEnv dump("MIRVEL_DUMP", (scratch.path() / "missing").string());
    rig.run([&](int) {
        std::this_thread::sleep_for(20ms);
        if (rig.count_lines("başladı") >= 3) {
            rig.control->quit_requested = true;
        }
    });
    EXPECT_GE(rig.count_lines("başladı"), 3u);
    EXPECT_EQ(rig.count_lines("başlatılamadı"), 0u);
}

TEST(Controller, ChangedOutputNameRebuildsTheSameNameDoesNot) {
    Rig rig;
    const std::string other = "CABLE-A Input (VB-Audio Virtual Cable)";
    const FakeDeviceId other_cable = rig.audio->add_device(Direction::Output, {.name = other});
    rig.run([&](int cycle) {
        std::lock_guard lock(rig.control->selection_lock);
        if (cycle == 1) {
            rig.control->output_name = kCable;
        } else if (cycle == 2) {
            EXPECT_THAT(rig.audio->streams(), SizeIs(2));
            rig.control->output_name = other;
        } else {
            rig.control->quit_requested = true;
        }
    });
    const auto streams = rig.audio->streams();
    ASSERT_THAT(streams, SizeIs(4));
    EXPECT_EQ(streams[3].device, other_cable);
    EXPECT_THAT(rig.lines(), ElementsAre(kStarted, std::string("başladı: ") + kMic + " -> " + other));
}

// Failed builds release what they made, newest first; a worker that never reported is not
// waited for, and a failed start stops the whole assembled pipeline.
TEST(Controller, FailedBuildCleansUpInOrder) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        std::string failure;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"render stream cannot be built",
         [](Rig& r) { r.audio->fail_build(kCable, "no render"); },
         "no render",
         {"build capture", "build render failed", "release capture"}},
        {"model does not load",
         [](Rig& r) {
             r.load_denoiser = []() -> std::expected<Denoiser, std::string> {
                 return std::unexpected("bad model");
             };
         },
         "Model failed to load: bad model",
         {"build capture", "build render", "release render", "release capture"}},
        {"worker ends before it reports",
         [](Rig& r) {
             r.load_denoiser = []() -> std::expected<Denoiser, std::string> {
                 throw std::runtime_error("worker crashed");
             };
         },
         "Audio processing stopped",
         {"build capture", "build render", "release render", "release capture"}},
        {"capture stream does not start",
         [](Rig& r) { r.audio->fail_start(kMic, "mic busy"); },
         "mic busy",
         {"build capture", "build render", "start capture failed", "release capture",
          "release render"}},
        {"render stream does not start",
         [](Rig& r) { r.audio->fail_start(kCable, "cable busy"); },
         "cable busy",
         {"build capture", "build render", "start capture", "start render failed",
          "release capture", "release render"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        std::vector<std::string> log;
        rig.logging = std::make_unique<LoggingHost>(*rig.host, log);
        c.arrange(rig);
        rig.run([&](int) {
            EXPECT_EQ(rig.status(), c.failure + kRetry);
            EXPECT_FALSE(rig.control->pipeline_running);
            rig.control->quit_requested = true;
        });
        EXPECT_THAT(rig.lines(), ElementsAre(failed_line(c.failure)));
        EXPECT_EQ(log, c.log);
    }
}

// ------------------------------------------------------------------------------ diagnostics

TEST(Controller, LevelLineUnderMirvelDebugOnlyWithAPipeline) {
    Rig rig;
    const ScopedEnv debug("MIRVEL_DEBUG", "");
    EngineShared& engine = *rig.control->engine;
    engine.input_level = 0.25f;
    engine.underrun_frames = 1;
    engine.dropped_samples = 2;
    engine.input_lost_samples = 3;
    engine.max_period_frames = 4;
    rig.run([&](int cycle) {
        if (cycle == 1) {
            rig.control->enabled = false;
        } else {
            rig.control->quit_requested = true;
        }
    });
    EXPECT_THAT(rig.lines(),
                ElementsAre(kStarted,
                            "seviye: giriş 0.250000 çıkış 0.000000 | boş kalan 1 atılan 2 "
                            "giriş kaybı 3 | en büyük periyot 4"));
}

TEST(Controller, VolumeLinesForCableEndpointsBelowFull) {
    Rig rig;
    rig.endpoints.set_volume("{cable-out}", 0.25f, true);
    rig.endpoints.set_volume("{cable-in}", 1.0f, false);
    rig.endpoints.add_endpoint({.id = "{cable-b}",
                                .description = "CABLE-B Output",
                                .interface_name = "VB-Audio Virtual Cable",
                                .level = 0.5f});
    rig.run([&](int) { rig.control->quit_requested = true; });
    EXPECT_THAT(
        rig.lines(),
        ElementsAre("ses seviyesi %100 yapıldı: CABLE Output (VB-Audio Virtual Cable) (önce %25)",
                    "ses seviyesi %100 yapıldı: CABLE-B Output (VB-Audio Virtual Cable) (önce %50)",
                    kStarted));
    EXPECT_EQ(rig.endpoints.endpoint("{cable-out}")->level, 1.0f);
    EXPECT_FALSE(rig.endpoints.endpoint("{cable-out}")->muted);
}

// ----------------------------------------------------------------------- default microphone

EndpointIdList capture_defaults(const FakeEndpointServices& endpoints) {
    EndpointIdList ids;
    for (const Role role : kCaptureRoles) {
        ids.push_back(endpoints.default_id(DataFlow::capture, role).value_or(""));
    }
    return ids;
}

TEST(Controller, DefaultMicrophoneSwitchSaveAndRestore) {
    Rig rig;
    rig.control->make_default = true;
    const EndpointIdList all_cable = {"{cable-out}", "{cable-out}", "{cable-out}"};
    const auto defaults = [&] {
        EndpointIdList ids;
        for (const Role role : {Role::console, Role::multimedia, Role::communications}) {
            ids.push_back(rig.endpoints.default_id(DataFlow::capture, role).value_or(""));
        }
        return ids;
    };
    rig.run([&](int cycle) {
        switch (cycle) {
            case 1:
                EXPECT_EQ(defaults(), all_cable);
                EXPECT_EQ(read_file(rig.prev_mic_file()), "{mic}\n{mic}\n{mic}");
                // The user picks another microphone for one role while suppression runs.
                rig.endpoints.set_default(DataFlow::capture, Role::multimedia, "{mic}");
                break;
            case 2:
                EXPECT_EQ(defaults(), all_cable) << "switched back within one cycle";
                EXPECT_EQ(read_file(rig.prev_mic_file()), "{mic}\n{mic}\n{mic}")
                    << "never overwritten";
                rig.endpoints.reset_counts();
                break;
            case 3:
                EXPECT_EQ(rig.endpoints.calls(FakeCall::set_default_endpoint), 0)
                    << "nothing to do while the cable is the default everywhere";
                rig.control->enabled = false;
                break;
            case 4:
                EXPECT_EQ(defaults(), (EndpointIdList{"{mic}", "{mic}", "{mic}"}));
                EXPECT_FALSE(std::filesystem::exists(rig.prev_mic_file()));
                rig.control->quit_requested = true;
                break;
        }
    });
}

// The three cases of the switch by what the roles hold when it starts. Windows keeps a default
// per role, and a user may have routed one role (often communications) to the cable already: the
// way back is then what each role held, the cable included, and the status never says there is
// no microphone to return to while a role has one.
TEST(Controller, TheSwitchByWhatTheRolesHeld) {
    struct Case {
        const char* name;
        EndpointIdList before;            // console, multimedia, communications
        std::optional<std::string> file;  // "prev_mic.txt" before the start
        std::optional<std::string> saved_running;
        bool switched;
        EndpointIdList after;  // once the program has quit
    };
    const std::string cable = "{cable-out}";
    const std::string mic = "{mic}";
    const Case cases[] = {
        {"all on the cable, no file",
         {cable, cable, cable},
         std::nullopt,
         std::nullopt,
         false,
         {cable, cable, cable}},
        {"one role elsewhere, no file",
         {mic, cable, cable},
         std::nullopt,
         "{mic}\n{cable-out}\n{cable-out}",
         true,
         {mic, cable, cable}},
        {"communications on the cable, no file",
         {mic, mic, cable},
         std::nullopt,
         "{mic}\n{mic}\n{cable-out}",
         true,
         {mic, mic, cable}},
        {"file present",
         {mic, mic, mic},
         "{mic}\n{mic}\n{cable-out}",
         "{mic}\n{mic}\n{cable-out}",
         true,
         {mic, mic, cable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.control->make_default = true;
        for (std::size_t i = 0; i < kCaptureRoles.size(); ++i) {
            rig.endpoints.set_default(DataFlow::capture, kCaptureRoles[i], c.before[i]);
        }
        if (c.file) {
            write_file(rig.prev_mic_file(), *c.file);
        }
        rig.run([&](int cycle) {
            const EndpointIdList running =
                c.switched ? EndpointIdList{cable, cable, cable} : c.before;
            EXPECT_EQ(capture_defaults(rig.endpoints), running) << "cycle " << cycle;
            if (c.saved_running) {
                EXPECT_EQ(read_file(rig.prev_mic_file()), *c.saved_running) << "cycle " << cycle;
            } else {
                EXPECT_FALSE(std::filesystem::exists(rig.prev_mic_file())) << "cycle " << cycle;
            }
            EXPECT_EQ(rig.status(), "") << "cycle " << cycle;
            if (cycle == 2) {
                rig.control->quit_requested = true;
            }
        });
        if (!c.switched) {
            EXPECT_THAT(rig.endpoints.set_default_calls(), IsEmpty()) << "nothing to do";
        }
        // Each role has back what it held, the cable for the roles that held it.
        EXPECT_EQ(capture_defaults(rig.endpoints), c.after);
        EXPECT_FALSE(std::filesystem::exists(rig.prev_mic_file()));
        EXPECT_THAT(rig.lines(), Not(Contains(HasSubstr("varsayılan mikrofon"))));
    }
}

// Quitting while the saved microphone is unplugged: nothing will feed the cable any more, so the
// selected microphone takes its place (not the first one, nor the cable), and the list stays for
// when the saved one is back.
TEST(Controller, QuitWithTheSavedMicrophoneUnpluggedLeavesARealOne) {
    Rig rig;
    rig.control->make_default = true;
    // In enumeration order: the cable, the saved USB microphone, a line input, the selected one.
    rig.endpoints.remove_endpoint("{mic}");
    rig.endpoints.add_endpoint(
        {.id = "{usb}", .description = "USB Audio Device", .interface_name = ""});
    rig.endpoints.add_endpoint({.id = "{line}", .description = "Line In", .interface_name = ""});
    rig.endpoints.add_endpoint({.id = "{mic}", .description = kMic, .interface_name = ""});
    rig.endpoints.set_default_capture("{usb}");
    const std::string saved = "{usb}\n{usb}\n{usb}";
    rig.run([&](int cycle) {
        EXPECT_EQ(read_file(rig.prev_mic_file()), saved);
        EXPECT_EQ(capture_defaults(rig.endpoints),
                  (EndpointIdList{"{cable-out}", "{cable-out}", "{cable-out}"}));
        rig.endpoints.remove_endpoint("{usb}");  // unplugged while suppression runs
        if (cycle == 2) {
            rig.control->quit_requested = true;
        }
    });
    EXPECT_EQ(capture_defaults(rig.endpoints), (EndpointIdList{"{mic}", "{mic}", "{mic}"}));
    EXPECT_EQ(read_file(rig.prev_mic_file()), saved);
    EXPECT_THAT(rig.lines(), Contains(AllOf(HasSubstr("\"{usb}\""),
                                            HasSubstr(std::string("yerine \"") + kMic + "\""))));
    EXPECT_EQ(rig.count_lines("varsayılan mikrofon"), 1u);
}

TEST(Controller, ExistingSavedListIsKeptWhenSwitching) {
    Rig rig;
    rig.control->make_default = true;
    std::filesystem::create_directories(rig.prev_mic_file().parent_path());
    std::ofstream(rig.prev_mic_file(), std::ios::binary) << "{mic}";
    rig.endpoints.set_default(DataFlow::capture, Role::console, "{cable-out}");
    rig.run([&](int cycle) {
        EXPECT_EQ(read_file(rig.prev_mic_file()), "{mic}");
        EXPECT_EQ(rig.endpoints.default_id(DataFlow::capture, Role::communications), "{cable-out}");
        if (cycle == 1) {
            rig.control->quit_requested = true;
        }
    });
}

TEST(Controller, TheCableBecomesTheDefaultOnlyWithAWayBackOnDisk) {
    const std::string not_saved_en =
        "Default microphone not changed: the previous microphone could not be saved (";
    const std::string not_saved_tr =
        "Varsayılan mikrofon değiştirilmedi: önceki mikrofon kaydedilemedi (";
    struct Case {
        const char* name;
        bool english;
        std::function<void(Rig&)> prepare;
        bool switched;          // the cable was the default while running
        std::string status;     // the start of status_text while running
        std::string saved;      // "prev_mic.txt" while running ("" when it is no file)
        std::string mic_after;  // console default after quit
    };
    const auto saved_list = [](const std::string& content) {
        return [content](Rig& rig) {
            std::filesystem::create_directories(rig.prev_mic_file().parent_path());
            std::ofstream(rig.prev_mic_file(), std::ios::binary) << content;
        };
    };
    const Case cases[] = {
        {"prev_mic.txt is a folder", true,
         [](Rig& rig) { std::filesystem::create_directories(rig.prev_mic_file()); }, false,
         not_saved_en, "", "{mic}"},
        {"the data folder cannot be made", false,
         [](Rig& rig) { std::ofstream(rig.prev_mic_file().parent_path()) << "in the way"; }, false,
         not_saved_tr, "", "{mic}"},
        {"stale saved list", true, saved_list("old-usb-mic\nold-usb-mic\nold-usb-mic"), true, "",
         "{mic}\n{mic}\n{mic}", "{mic}"},
        {"saved list of the cable itself", true, saved_list("{cable-out}"), true, "",
         "{mic}\n{mic}\n{mic}", "{mic}"},
        {"sound saved list left by a crash", true,
         [saved_list](Rig& rig) {
             saved_list("{mic}")(rig);
             rig.endpoints.set_default(DataFlow::capture, Role::console, "{cable-out}");
             rig.endpoints.set_default(DataFlow::capture, Role::multimedia, "{cable-out}");
         },
         true, "", "{mic}", "{mic}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        set_english_ui(c.english);
        rig.control->make_default = true;
        c.prepare(rig);
        rig.run([&](int cycle) {
            const bool cable = rig.endpoints.default_id(DataFlow::capture, Role::multimedia) ==
                               "{cable-out}";
            EXPECT_EQ(cable, c.switched) << "cycle " << cycle;
            EXPECT_TRUE(rig.status().starts_with(c.status)) << rig.status();
            EXPECT_EQ(rig.status().empty(), c.status.empty()) << rig.status();
            if (!c.saved.empty()) {
                EXPECT_EQ(read_file(rig.prev_mic_file()), c.saved);
            } else {
                EXPECT_FALSE(std::filesystem::is_regular_file(rig.prev_mic_file()));
            }
            if (cycle == 2) {
                rig.control->quit_requested = true;
            }
        });
        EXPECT_EQ(rig.endpoints.default_id(DataFlow::capture, Role::console), c.mic_after);
        for (const SetDefaultCall& call : rig.endpoints.set_default_calls()) {
            EXPECT_NE(call.id, "old-usb-mic") << "a stale ID is never passed on";
        }
    }
}

TEST(Controller, ARefusalStaysInTheStatusWithoutBlinking) {
    Rig rig;
    set_english_ui(true);
    rig.control->make_default = true;
    // The way back cannot be written, so every cycle refuses.
    std::filesystem::create_directories(rig.prev_mic_file());
    const std::string refusal =
        "Default microphone not changed: the previous microphone could not be saved (";
    // The status at every endpoint call of the cycles after the first, but the quit cycle's.
    std::vector<std::string> seen;
    rig.watched = std::make_unique<WatchedEndpoints>(rig.endpoints, [&] {
        if (!rig.sleeps.empty() && !rig.control->quit_requested) {
            seen.push_back(rig.status());
        }
    });
    rig.run([&](int cycle) {
        EXPECT_TRUE(rig.status().starts_with(refusal)) << "cycle " << cycle << ": " << rig.status();
        if (cycle == 3) {
            rig.control->quit_requested = true;
        }
    });
    ASSERT_THAT(seen, Not(IsEmpty()));
    for (const std::string& status : seen) {
        EXPECT_TRUE(status.starts_with(refusal)) << status;
    }
}

TEST(Controller, QuitRestoresTwice) {
    Rig rig;
    rig.control->make_default = true;
    rig.control->quit_requested = true;
    rig.endpoints.set_default_capture("{cable-out}");
    std::filesystem::create_directories(rig.prev_mic_file().parent_path());
    std::ofstream(rig.prev_mic_file(), std::ios::binary) << "{mic}\n{mic}\n{mic}";
    FakeFailure failure;
    failure.call = FakeCall::set_default_endpoint;
    failure.times = 3;  // the three roles of the first restore
    rig.endpoints.inject(failure);

    rig.run([&](int) { ADD_FAILURE() << "the last cycle does not sleep"; });

    const auto calls = rig.endpoints.set_default_calls();
    ASSERT_THAT(calls, SizeIs(6));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].id, "{mic}");
        EXPECT_EQ(calls[i].succeeded, i >= 3) << "the first restore fails, the second succeeds";
    }
    EXPECT_FALSE(std::filesystem::exists(rig.prev_mic_file()));
    EXPECT_THAT(rig.audio->streams(), IsEmpty());
    EXPECT_THAT(rig.lines(), IsEmpty());
}

// The program's cycle sleep lasts its whole length unless a quit comes: then it ends at once, so
// the last cycle (the pipeline stopped, the default microphone restored) is not held up by it.
TEST(Controller, TheCycleSleepEndsWithAQuit) {
    using Clock = std::chrono::steady_clock;
    const auto control = std::make_shared<ControlBlock>(std::make_shared<EngineShared>());

    auto started = Clock::now();
    sleep_unless_quit(*control, 60ms);
    EXPECT_GE(Clock::now() - started, 60ms);

    started = Clock::now();
    std::thread quitting([&] {
        std::this_thread::sleep_for(50ms);
        control->quit_requested = true;
    });
    sleep_unless_quit(*control, 1h);
    quitting.join();
    EXPECT_LT(Clock::now() - started, 30s);

    started = Clock::now();
    sleep_unless_quit(*control, 1h);  // already quitting
    EXPECT_LT(Clock::now() - started, 30s);
}

}  // namespace
}  // namespace nalvoro
