#include "denoise_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "denoiser/denoiser.h"
#include "embedded/denoiser_test_models.h"
#include "engine/hop_chain.h"
#include "engine/input_conditioner.h"
#include "wav_io.h"

namespace nalvoro {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class DenoiseFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("nalvoro-denoise-file-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        identity_ = path("identity.onnx");
        const EmbeddedAsset model = embedded::identity_model();
        std::ofstream(identity_, std::ios::binary)
            .write(reinterpret_cast<const char*>(model.data),
                   static_cast<std::streamsize>(model.size));
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    void write_bytes(const fs::path& p, const std::vector<unsigned char>& bytes) const {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return run_denoise_file(args, out_, err_);
    }

    fs::path dir_;
    fs::path identity_;
    std::ostringstream out_;
    std::ostringstream err_;
};

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

// 16-bit PCM mono at `rate`, in the plain 44-byte layout.
std::vector<unsigned char> pcm16_wav(const std::vector<std::int16_t>& samples,
                                     std::uint32_t rate = 48000, std::uint16_t channels = 1) {
    std::vector<unsigned char> b;
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        }
    };
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * 2 * channels, 4);
    put(2 * channels, 2);
    put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (std::int16_t s : samples) {
        put(static_cast<std::uint16_t>(s), 2);
    }
    return b;
}

// The output of a pass-through chain is the input one hop late: zeros first, then the input.
void expect_delayed_by_one_hop(const std::vector<float>& in, const std::vector<float>& out) {
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float expected = i < kHopSize ? 0.0f : in[i - kHopSize];
        ASSERT_NEAR(out[i], expected, 1e-5f) << "sample " << i;
    }
}

// What the full chain does around the model, hop by hop over whole hops of `in`: the input
// conditioned, with the Natural effect and clamped to [-1, 1].
std::vector<float> conditioned_and_clamped(const std::vector<float>& in) {
    InputConditioner conditioner;
    EffectChain natural = effect_chain_for_preset(VoicePreset::Natural);
    std::vector<float> out(in.size());
    for (std::size_t begin = 0; begin + kHopSize <= in.size(); begin += kHopSize) {
        const std::span<float, kHopSize> hop(out.data() + begin, kHopSize);
        condition_input(conditioner, std::span(in).subspan(begin, kHopSize), hop);
        apply_effects_and_clamp(natural, VoicePreset::Natural, hop);
    }
    return out;
}

TEST_F(DenoiseFile, IdentityModelDelaysByExactlyOneHop) {
    // Not a whole number of hops, so the padded last hop and the cut are exercised.
    const std::vector<float> in = noise(20 * kHopSize + 123, 1);
    ASSERT_TRUE(wav::write_float_file(path("in.wav"), in, 48000, 1).has_value());

    ASSERT_EQ(run({path("in.wav"), path("out.wav"), "--model", identity_, "--denoise-only"}),
              kExitDone)
        << err_.str();
    auto out = wav::read_file(path("out.wav"));
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->sample_rate, 48000u);
    EXPECT_EQ(out->channels, 1u);
    expect_delayed_by_one_hop(in, out->samples);
    EXPECT_EQ(err_.str(), "");

    // The last line gives the median and the 99th percentile per hop.
    const std::string report = out_.str();
    ASSERT_FALSE(report.empty());
    const std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
    double median = -1.0;
    double p99 = -1.0;
    int used = 0;
    ASSERT_EQ(
        std::sscanf(last.c_str(), "per hop: median %lf µs, p99 %lf µs\n%n", &median, &p99, &used),
        2)
        << last;
    EXPECT_EQ(static_cast<std::size_t>(used), last.size()) << last;
    EXPECT_GT(median, 0.0);
    EXPECT_GE(p99, median);
}

TEST_F(DenoiseFile, Pcm16InputAndTheFullChainMode) {
    std::vector<std::int16_t> pcm(5 * kHopSize);
    std::mt19937 rng(2);
    for (auto& s : pcm) {
        s = static_cast<std::int16_t>(static_cast<int>(rng() % 65536) - 32768);
    }
    write_bytes(path("in.wav"), pcm16_wav(pcm));
    std::vector<float> in(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        in[i] = static_cast<float>(pcm[i]) / 32768.0f;
    }
    ASSERT_EQ(run({path("in.wav"), path("out.wav"), "--denoise-only", "--model", identity_}),
              kExitDone)
        << err_.str();
    auto out = wav::read_file(path("out.wav"));
    ASSERT_TRUE(out.has_value()) << out.error();
    expect_delayed_by_one_hop(in, out->samples);

    // Without --denoise-only the whole chain runs: conditioning before the model, the Natural
    // effect and the clamp after it. Full-scale noise makes the clamp work.
    ASSERT_EQ(run({path("in.wav"), path("chain.wav"), "--model", identity_}), kExitDone)
        << err_.str();
    auto chain = wav::read_file(path("chain.wav"));
    ASSERT_TRUE(chain.has_value()) << chain.error();
    ASSERT_EQ(chain->samples.size(), in.size());
    // The model passes each conditioned hop on one hop late; the clamp comes after it.
    const std::vector<float> expected = conditioned_and_clamped(in);
    std::size_t clamped = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float e = i < kHopSize ? 0.0f : expected[i - kHopSize];
        ASSERT_NEAR(chain->samples[i], e, 1e-4f) << "sample " << i;
        clamped += std::abs(e) == 1.0f;
    }
    EXPECT_GT(clamped, 0u);
}

TEST_F(DenoiseFile, RefusedInputsWriteNothing) {
    write_bytes(path("44k.wav"), pcm16_wav(std::vector<std::int16_t>(960), 44100));
    write_bytes(path("stereo.wav"), pcm16_wav(std::vector<std::int16_t>(960), 48000, 2));
    const std::string text = "just some text, no audio at all";
    write_bytes(path("text.wav"), std::vector<unsigned char>(text.begin(), text.end()));
    std::vector<unsigned char> truncated = pcm16_wav(std::vector<std::int16_t>(960));
    truncated.resize(truncated.size() - 100);
    write_bytes(path("truncated.wav"), truncated);

    struct Case {
        std::vector<std::string> args;
        const char* message_part;
    };
    const std::string out = path("out.wav");
    const Case cases[] = {
        {{path("44k.wav"), out}, "44100 Hz; 48000 Hz is needed"},
        {{path("stereo.wav"), out}, "2 channels; a mono file is needed"},
        {{path("text.wav"), out}, "not a WAV file"},
        {{path("truncated.wav"), out}, "runs past the end"},
        {{path("missing.wav"), out}, "No such file"},
        {{path("44k.wav")}, "IN.wav and OUT.wav are needed"},
        {{path("44k.wav"), out, "--loud"}, "unknown option --loud"},
        {{path("44k.wav"), out, "--model"}, "--model needs a path"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), kExitRefused) << c.message_part;
        EXPECT_THAT(err_.str(), HasSubstr(c.message_part));
        EXPECT_FALSE(fs::exists(out)) << c.message_part;
    }
}

TEST_F(DenoiseFile, ModelProblemsWriteNothing) {
    ASSERT_TRUE(wav::write_float_file(path("in.wav"), noise(960, 3), 48000, 1).has_value());
    write_bytes(path("bad.onnx"), {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
    const std::string out = path("out.wav");

    EXPECT_EQ(run({path("in.wav"), out, "--model", path("missing.onnx")}), kExitRefused);
    EXPECT_THAT(err_.str(), HasSubstr("missing.onnx"));
    EXPECT_EQ(run({path("in.wav"), out, "--model", path("bad.onnx")}), kExitFailed);
    EXPECT_THAT(err_.str(), HasSubstr("the model failed to load: "));
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(DenoiseFile, FailedHopsPassTheirInputOnAndAreReported) {
    // The NaN model fails every hop; each hop then goes on as it entered the model, not delayed:
    // conditioned (and clamped) in the full chain, untouched with --denoise-only.
    const EmbeddedAsset model = embedded::nan_bin_model();
    write_bytes(path("nan.onnx"), std::vector<unsigned char>(model.data, model.data + model.size));
    const std::vector<float> in = noise(8 * kHopSize, 4);
    ASSERT_TRUE(wav::write_float_file(path("in.wav"), in, 48000, 1).has_value());

    struct Case {
        bool denoise_only;
        std::vector<float> expected;
    };
    for (const Case& c : {Case{true, in}, Case{false, conditioned_and_clamped(in)}}) {
        SCOPED_TRACE(c.denoise_only ? "--denoise-only" : "full chain");
        std::vector<std::string> args = {path("in.wav"), path("out.wav"), "--model",
                                         path("nan.onnx")};
        if (c.denoise_only) {
            args.push_back("--denoise-only");
        }
        ASSERT_EQ(run(args), kExitDone);
        auto out = wav::read_file(path("out.wav"));
        ASSERT_TRUE(out.has_value()) << out.error();
        EXPECT_EQ(out->samples, c.expected);
        EXPECT_THAT(err_.str(), HasSubstr("DF hatası: model output not finite; state reset\n"));
        EXPECT_THAT(out_.str(), HasSubstr("8 hops, 8 not denoised"));
    }
}

}  // namespace
}  // namespace nalvoro
