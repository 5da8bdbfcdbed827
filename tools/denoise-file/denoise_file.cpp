#include "denoise_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "hop_chain.h"
#include "wav_io.h"

namespace nalvoro {
namespace {

constexpr char kUsage[] =
    "usage: nalvoro-denoise-file IN.wav OUT.wav [--model PATH] [--denoise-only]";
// Failed hops reported one by one before the rest are only counted.
constexpr std::size_t kReportedFailures = 5;

struct Options {
    std::filesystem::path in;
    std::filesystem::path out;
    std::optional<std::filesystem::path> model;
    bool denoise_only = false;
};

std::expected<Options, std::string> parse_options(std::span<const std::string> args) {
    Options options;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--denoise-only") {
            options.denoise_only = true;
        } else if (a == "--model") {
            if (i + 1 == args.size()) {
                return std::unexpected(std::string("--model needs a path"));
            }
            options.model = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return std::unexpected("unknown option " + a);
        } else {
            files.emplace_back(a);
        }
    }
    if (files.size() != 2) {
        return std::unexpected(std::string("IN.wav and OUT.wav are needed"));
    }
    options.in = files[0];
    options.out = files[1];
    return options;
}

// Median and nearest-rank 99th percentile of the per-hop times, in microseconds.
struct HopTimes {
    double median = 0.0;
    double p99 = 0.0;
};

HopTimes summarize(std::vector<double> us) {
    if (us.empty()) {
        return {};
    }
    std::sort(us.begin(), us.end());
    const std::size_t n = us.size();
    HopTimes t;
    t.median = n % 2 == 1 ? us[n / 2] : (us[n / 2 - 1] + us[n / 2]) / 2.0;
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
    t.p99 = us[std::max<std::size_t>(rank, 1) - 1];
    return t;
}

}  // namespace

int run_denoise_file(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    auto options = parse_options(args);
    if (!options) {
        err << "nalvoro-denoise-file: " << options.error() << "\n" << kUsage << "\n";
        return kExitRefused;
    }
    const std::string in_name = options->in.string();
    const std::string out_name = options->out.string();

    // The input, refused before anything is loaded or written.
    auto audio = wav::read_file(options->in);
    if (!audio) {
        err << "nalvoro-denoise-file: " << in_name << ": " << audio.error() << "\n";
        return kExitRefused;
    }
    if (audio->channels != 1) {
        err << "nalvoro-denoise-file: " << in_name << ": " << audio->channels
            << " channels; a mono file is needed\n";
        return kExitRefused;
    }
    if (audio->sample_rate != kSampleRate) {
        err << "nalvoro-denoise-file: " << in_name << ": " << audio->sample_rate << " Hz; "
            << kSampleRate << " Hz is needed\n";
        return kExitRefused;
    }

    // The model: embedded, or from a file whose bytes stay alive as long as the denoiser.
    std::vector<unsigned char> model_bytes;
    std::expected<Denoiser, std::string> denoiser = std::unexpected(std::string());
    if (options->model) {
        auto bytes = wav::read_file_bytes(*options->model);
        if (!bytes) {
            err << "nalvoro-denoise-file: " << options->model->string() << ": " << bytes.error()
                << "\n";
            return kExitRefused;
        }
        model_bytes = std::move(*bytes);
        denoiser = create_denoiser_from_model(model_bytes);
    } else {
        denoiser = create_denoiser();
    }
    if (!denoiser) {
        err << "nalvoro-denoise-file: the model failed to load: " << denoiser.error() << "\n";
        return kExitFailed;
    }
    HopChain chain{std::move(*denoiser), options->denoise_only};

    // Hop by hop; the last hop is padded with silence and the output cut to the input's length.
    const std::vector<float>& input = audio->samples;
    const std::size_t hops = (input.size() + kHopSize - 1) / kHopSize;
    std::vector<float> output(hops * kHopSize, 0.0f);
    std::vector<double> times_us;
    times_us.reserve(hops);
    std::size_t failures = 0;
    std::array<float, kHopSize> in_hop{};
    for (std::size_t h = 0; h < hops; ++h) {
        const std::size_t begin = h * kHopSize;
        const std::size_t count = std::min(kHopSize, input.size() - begin);
        std::fill(
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(begin), count, in_hop.begin()),
            in_hop.end(), 0.0f);
        const std::span<float, kHopSize> out_hop(output.data() + begin, kHopSize);

        const auto start = std::chrono::steady_clock::now();
        const std::optional<std::string> failure = process_hop(chain, in_hop, out_hop);
        const auto stop = std::chrono::steady_clock::now();
        times_us.push_back(std::chrono::duration<double, std::micro>(stop - start).count());

        if (failure && ++failures <= kReportedFailures) {
            err << "DF hatası: " << *failure << "\n";
        }
    }
    output.resize(input.size());

    if (auto written = wav::write_float_file(options->out, output, kSampleRate, 1); !written) {
        err << "nalvoro-denoise-file: " << out_name << ": " << written.error() << "\n";
        return kExitFailed;
    }

    const HopTimes t = summarize(std::move(times_us));
    out << in_name << " -> " << out_name << ": " << input.size() << " samples, " << hops
        << " hops, " << failures << " not denoised\n";
    char line[96];
    std::snprintf(line, sizeof line, "per hop: median %.1f µs, p99 %.1f µs\n", t.median, t.p99);
    out << line;
    return kExitDone;
}

}  // namespace nalvoro
