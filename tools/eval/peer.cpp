// nalvoro-eval-peer webrtc|speex IN.wav OUT.wav
//
// Runs one of the two classical noise suppressors we compare against over a 48 kHz mono file,
// 10 ms at a time, and writes the result as a float WAV of the same length:
//   webrtc  WebRTC audio processing's noise suppression at its highest level (kVeryHigh), with
//           every other component of the module off;
//   speex   SpeexDSP's preprocessor with only its denoiser on, at its default suppression.
// The last line printed is the cost per 10 ms frame ("per hop: median X µs, p99 Y µs"), measured
// around the suppressor's own call, in the same form as nalvoro-denoise-file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "wav_io.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 480;

using Clock = std::chrono::steady_clock;

struct Timing {
    std::vector<double> us;
    void add(Clock::time_point a, Clock::time_point b) {
        us.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
};

// Processes whole frames in place; a last partial frame is zero-padded and cut back.
template <typename Step>
void run_frames(std::vector<float>& signal, Timing& timing, Step&& step) {
    std::vector<float> frame(kFrame);
    for (std::size_t pos = 0; pos < signal.size(); pos += kFrame) {
        const std::size_t n = std::min<std::size_t>(kFrame, signal.size() - pos);
        std::fill(frame.begin(), frame.end(), 0.0f);
        std::copy_n(signal.begin() + pos, n, frame.begin());
        const auto a = Clock::now();
        step(frame.data());
        const auto b = Clock::now();
        timing.add(a, b);
        std::copy_n(frame.begin(), n, signal.begin() + pos);
    }
}

std::string run_webrtc(std::vector<float>& signal, Timing& timing) {
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    if (!apm)
        return "webrtc: AudioProcessing::Create failed";
    apm->high_pass_filter()->Enable(false);
    apm->gain_control()->Enable(false);
    apm->echo_cancellation()->Enable(false);
    apm->voice_detection()->Enable(false);
    apm->level_estimator()->Enable(false);
    if (apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kVeryHigh) != 0 ||
        apm->noise_suppression()->Enable(true) != 0)
        return "webrtc: cannot enable noise suppression";
    const webrtc::StreamConfig config(kRate, 1, false);
    int error = 0;
    run_frames(signal, timing, [&](float* frame) {
        float* channels[1] = {frame};
        const int rc = apm->ProcessStream(channels, config, config, channels);
        if (rc != 0 && error == 0)
            error = rc;
    });
    if (error != 0)
        return "webrtc: ProcessStream failed with " + std::to_string(error);
    return {};
}

std::string run_speex(std::vector<float>& signal, Timing& timing) {
    SpeexPreprocessState* st = speex_preprocess_state_init(kFrame, kRate);
    if (st == nullptr)
        return "speex: speex_preprocess_state_init failed";
    int on = 1, off = 0;
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_VAD, &off);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    std::vector<spx_int16_t> pcm(kFrame);
    // The preprocessor works on 16-bit samples; the conversion is part of its cost here.
    run_frames(signal, timing, [&](float* frame) {
        for (int i = 0; i < kFrame; ++i)
            pcm[i] = static_cast<spx_int16_t>(
                std::lrint(std::clamp(frame[i] * 32768.0f, -32768.0f, 32767.0f)));
        speex_preprocess_run(st, pcm.data());
        for (int i = 0; i < kFrame; ++i)
            frame[i] = pcm[i] / 32768.0f;
    });
    speex_preprocess_state_destroy(st);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: nalvoro-eval-peer webrtc|speex IN.wav OUT.wav\n");
        return 2;
    }
    const std::string which = argv[1];
    auto audio = nalvoro::wav::read_file(argv[2]);
    if (!audio) {
        std::fprintf(stderr, "nalvoro-eval-peer: %s: %s\n", argv[2], audio.error().c_str());
        return 1;
    }
    if (audio->sample_rate != kRate || audio->channels != 1) {
        std::fprintf(stderr, "nalvoro-eval-peer: %s: need 48000 Hz mono, got %u Hz, %u channels\n",
                     argv[2], audio->sample_rate, static_cast<unsigned>(audio->channels));
        return 1;
    }
    std::vector<float> signal = std::move(audio->samples);
    Timing timing;
    std::string error;
    if (which == "webrtc")
        error = run_webrtc(signal, timing);
    else if (which == "speex")
        error = run_speex(signal, timing);
    else
        error = "unknown suppressor '" + which + "' (webrtc or speex)";
    if (!error.empty()) {
        std::fprintf(stderr, "nalvoro-eval-peer: %s\n", error.c_str());
        return 1;
    }
    if (auto written = nalvoro::wav::write_float_file(argv[3], signal, kRate, 1); !written) {
        std::fprintf(stderr, "nalvoro-eval-peer: %s: %s\n", argv[3], written.error().c_str());
        return 1;
    }
    std::vector<double>& us = timing.us;
    std::sort(us.begin(), us.end());
    const double median = us.empty() ? 0.0 : us[us.size() / 2];
    const double p99 = us.empty() ? 0.0 : us[std::min(us.size() - 1, us.size() * 99 / 100)];
    std::printf("per hop: median %.1f µs, p99 %.1f µs\n", median, p99);
    return 0;
}
