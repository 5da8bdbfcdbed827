// [SECTION] Handles
// [SECTION] Loading: session, names, metadata, initial state
// [SECTION] One hop: frame, window, transform, model run, synthesis, overlap-add
#include "denoiser/denoiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "denoiser/metadata.h"
#include "denoiser/ort.h"
#include "denoiser/window.h"
#include "embedded/nalvoro_denoiser_model.h"
#include "kiss_fftr.h"

namespace nalvoro {

// ---- [SECTION] Handles ------------------------------------------------------------------------

void detail::SessionRelease::operator()(OrtSession* session) const {
    ort::api().ReleaseSession(session);
}

void detail::ValueRelease::operator()(OrtValue* value) const {
    ort::api().ReleaseValue(value);
}

void detail::MemoryInfoRelease::operator()(OrtMemoryInfo* info) const {
    ort::api().ReleaseMemoryInfo(info);
}

namespace {

struct FftPlanRelease {
    void operator()(kiss_fftr_state* plan) const { kiss_fftr_free(plan); }
};
using FftPlan = std::unique_ptr<kiss_fftr_state, FftPlanRelease>;

}  // namespace

struct Denoiser::Transform {
    std::array<float, kFrameSize> window{};          // analysis and synthesis
    std::array<float, kFrameSize> frame{};           // the previous hop, then the current one
    std::array<float, kFrameSize> overlap{};         // overlap-add accumulator of the synthesis
    std::array<float, kFrameSize> fft_buffer{};      // windowed frame, then the inverse's output
    std::array<kiss_fft_cpx, kBinCount> spectrum{};  // forward transform, then the model's output
    std::array<float, 2 * kBinCount> spec_input{};   // re, im of each bin: the model's input 0
    FftPlan forward_fft;
    FftPlan inverse_fft;
};

Denoiser::Denoiser() = default;
Denoiser::Denoiser(Denoiser&&) noexcept = default;
Denoiser& Denoiser::operator=(Denoiser&&) noexcept = default;
Denoiser::~Denoiser() = default;

namespace {

using Unexpected = std::unexpected<std::string>;

// ---- [SECTION] Loading ------------------------------------------------------------------------

// The largest state we agree to hold: 16 Mi floats (64 MiB, three times over with the initial
// copy and the buffer for the next state), about 186 times the state of the product's model.
// Every hop passes the whole state through the runtime, so a much larger one could never keep up
// with real time anyway; a bogus size fails
// here with a clear text instead of exhausting memory.
constexpr std::uint64_t kMaxStateSize = std::uint64_t{1} << 24;

constexpr char kStateTooSmall[] = "model metadata: state_size too small";
constexpr char kOutputUnusable[] = "model output not finite; state reset";

// The names of the session's inputs or outputs, in model order.
std::expected<std::vector<std::string>, std::string> read_names(
    const OrtApi& api, const OrtSession* session, decltype(OrtApi::SessionGetInputCount) count_of,
    decltype(OrtApi::SessionGetInputName) name_of) {
    OrtAllocator* allocator = nullptr;
    if (auto ok = ort::check(api.GetAllocatorWithDefaultOptions(&allocator)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    std::size_t count = 0;
    if (auto ok = ort::check(count_of(session, &count)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (auto ok = ort::check(name_of(session, i, allocator, &name)); !ok) {
            return Unexpected(std::move(ok.error()));
        }
        names.push_back(ort::take_text(allocator, name));
    }
    return names;
}

// Why a model with these names cannot run, or empty when it can: the denoiser binds two inputs
// and two outputs by position.
std::string unfit_text(const ModelSession& model) {
    if (model.input_names.size() >= 2 && model.output_names.size() >= 2) {
        return {};
    }
    char text[128];
    std::snprintf(text, sizeof text,
                  "model has %zu inputs and %zu outputs; the denoiser needs two of each",
                  model.input_names.size(), model.output_names.size());
    return text;
}

// Whether the model declares output 1 as a float tensor of exactly `state_size` elements with no
// free dimension. Only then does the runtime accept our buffer for it on every run; for any other
// declaration it allocates the output itself and the hop copies the state over.
std::expected<bool, std::string> declares_state_shape(const OrtApi& api, const OrtSession* session,
                                                      std::uint64_t state_size) {
    OrtTypeInfo* raw_type = nullptr;
    if (auto ok = ort::check(api.SessionGetOutputTypeInfo(session, 1, &raw_type)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    const ort::Owned<OrtTypeInfo> type(raw_type);
    const OrtTensorTypeAndShapeInfo* info = nullptr;
    if (auto ok = ort::check(api.CastTypeInfoToTensorInfo(type.get(), &info)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    if (info == nullptr) {
        return false;
    }
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::size_t rank = 0;
    if (auto ok = ort::check(api.GetTensorElementType(info, &element)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    if (auto ok = ort::check(api.GetDimensionsCount(info, &rank)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    std::vector<std::int64_t> dims(rank);
    if (auto ok = ort::check(api.GetDimensions(info, dims.data(), rank)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    std::uint64_t count = 1;
    for (const std::int64_t dim : dims) {
        if (dim <= 0) {
            return false;
        }
        count *= static_cast<std::uint64_t>(dim);
    }
    return element == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT && count == state_size;
}

std::string state_too_large(std::uint64_t size) {
    char text[160];
    std::snprintf(
        text, sizeof text, "model metadata: state_size too large (%llu elements; at most %llu)",
        static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxStateSize));
    return text;
}

// ---- [SECTION] One hop ------------------------------------------------------------------------

std::string output_text(std::size_t position, const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "model output %zu is not %s", position, what);
    return text;
}

// The elements of a run's output, which must be a float tensor in CPU memory.
std::expected<std::span<const float>, std::string> float_tensor_data(const OrtApi& api,
                                                                     OrtValue* value,
                                                                     std::size_t position) {
    ONNXType type = ONNX_TYPE_UNKNOWN;
    if (auto ok = ort::check(api.GetValueType(value, &type)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    if (type != ONNX_TYPE_TENSOR) {
        return Unexpected(output_text(position, "a tensor"));
    }
    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    if (auto ok = ort::check(api.GetTensorTypeAndShape(value, &raw_info)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    const ort::Owned<OrtTensorTypeAndShapeInfo> info(raw_info);
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    if (auto ok = ort::check(api.GetTensorElementType(info.get(), &element)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        return Unexpected(output_text(position, "a float tensor"));
    }
    std::size_t count = 0;
    if (auto ok = ort::check(api.GetTensorShapeElementCount(info.get(), &count)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    const OrtMemoryInfo* memory = nullptr;
    if (auto ok = ort::check(api.GetTensorMemoryInfo(value, &memory)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    OrtMemoryInfoDeviceType device = OrtMemoryInfoDeviceType_CPU;
    api.MemoryInfoGetDeviceType(memory, &device);
    if (device != OrtMemoryInfoDeviceType_CPU) {
        return Unexpected(output_text(position, "in CPU memory"));
    }
    void* data = nullptr;
    if (auto ok = ort::check(api.GetTensorMutableData(value, &data)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    return std::span<const float>(static_cast<const float*>(data), count);
}

// A float tensor of the given shape over `data` (not copied).
std::expected<ort::Owned<OrtValue>, std::string> tensor_over(const OrtApi& api,
                                                             const OrtMemoryInfo* memory,
                                                             std::span<float> data,
                                                             std::span<const std::int64_t> shape) {
    OrtValue* raw_value = nullptr;
    if (auto ok = ort::check(api.CreateTensorWithDataAsOrtValue(
            memory, data.data(), data.size_bytes(), shape.data(), shape.size(),
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_value));
        !ok) {
        return Unexpected(std::move(ok.error()));
    }
    return ort::Owned<OrtValue>(raw_value);
}

// The buffers the model reads and writes, with the runtime's views of them.
struct RunBuffers {
    OrtValue* spec_value;
    std::vector<float>& state;
    std::unique_ptr<OrtValue, detail::ValueRelease>& state_value;
    std::vector<float>& next_state;
    std::unique_ptr<OrtValue, detail::ValueRelease>& next_state_value;
};

// One run of the model (which has two inputs and two outputs): the spectrum (already in the
// buffer behind `spec_value`) and `state` go in; the returned spectrum lands in `spectrum` and
// the returned state in `state`. With `state_in_place` the runtime writes the state straight into
// `next_state` and the two buffers swap, which spares a copy of the whole state per hop. An
// unusable output (a non-finite spectrum, or a state of another length) puts `state` back to
// `initial_state`.
std::expected<void, std::string> run_model(ModelSession& model, RunBuffers buffers,
                                           bool state_in_place,
                                           std::span<const float> initial_state,
                                           std::span<kiss_fft_cpx> spectrum) {
    const OrtApi& api = ort::api();
    std::vector<float>& state = buffers.state;
    std::vector<float>& next_state = buffers.next_state;

    // Run, binding by position.
    const char* const input_names[] = {model.input_names[0].c_str(), model.input_names[1].c_str()};
    const char* const output_names[] = {model.output_names[0].c_str(),
                                        model.output_names[1].c_str()};
    const OrtValue* const inputs[] = {buffers.spec_value, buffers.state_value.get()};
    OrtValue* const given_state = state_in_place ? buffers.next_state_value.get() : nullptr;
    OrtValue* outputs[] = {nullptr, given_state};
    OrtStatus* const status =
        api.Run(model.session.get(), nullptr, input_names, inputs, 2, output_names, 2, outputs);
    OrtValue* const state_value = outputs[1];
    const ort::Owned<OrtValue> spec_out(outputs[0]);
    const ort::Owned<OrtValue> state_out(state_value == given_state ? nullptr : state_value);
    if (auto ok = ort::check(status); !ok) {
        return Unexpected(std::move(ok.error()));
    }

    // Output 0: as many leading bins as it holds; the rest keep the forward transform.
    auto spec_data = float_tensor_data(api, spec_out.get(), 0);
    if (!spec_data) {
        return Unexpected(std::move(spec_data.error()));
    }
    const std::size_t bins = std::min(spec_data->size() / 2, spectrum.size());
    for (std::size_t k = 0; k < bins; ++k) {
        spectrum[k].r = (*spec_data)[2 * k];
        spectrum[k].i = (*spec_data)[2 * k + 1];
    }

    // Output 1: the next state.
    auto state_data = float_tensor_data(api, state_value, 1);
    if (!state_data) {
        return Unexpected(std::move(state_data.error()));
    }

    // A NaN or infinity would poison the overlap and every later state, and a state of another
    // length cannot be the next state: both start over from the initial state.
    const bool finite = std::all_of(spectrum.begin(), spectrum.end(), [](const kiss_fft_cpx& c) {
        return std::isfinite(c.r) && std::isfinite(c.i);
    });
    if (state_data->size() != state.size() || !finite) {
        std::copy(initial_state.begin(), initial_state.end(), state.begin());
        return Unexpected(kOutputUnusable);
    }
    if (state_data->data() == next_state.data()) {
        std::swap(state, next_state);
        std::swap(buffers.state_value, buffers.next_state_value);
    } else {
        std::copy(state_data->begin(), state_data->end(), state.begin());
    }
    return {};
}

}  // namespace

// ---- [SECTION] Loading ------------------------------------------------------------------------

std::expected<Denoiser, std::string> create_denoiser() {
    return create_denoiser_from_model(embedded::denoiser_model().bytes());
}

std::expected<Denoiser, std::string> create_denoiser_from_model(
    std::span<const unsigned char> model) {
    auto table = ort::api_table();
    if (!table) {
        return Unexpected(std::move(table.error()));
    }
    const OrtApi& api = **table;

    // Session options: full graph optimisation, one intra-op thread, the default CPU provider.
    OrtSessionOptions* raw_options = nullptr;
    if (auto ok = ort::check(api.CreateSessionOptions(&raw_options)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    ort::Owned<OrtSessionOptions> options(raw_options);
    if (auto ok = ort::check(api.SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL));
        !ok) {
        return Unexpected(std::move(ok.error()));
    }
    if (auto ok = ort::check(api.SetIntraOpNumThreads(options.get(), 1)); !ok) {
        return Unexpected(std::move(ok.error()));
    }

    // The process-wide environment, on first use.
    auto env = ort::environment();
    if (!env) {
        return Unexpected(std::move(env.error()));
    }

    // The session over the model bytes in place, and its input and output names.
    Denoiser d;
    OrtSession* raw_session = nullptr;
    if (auto ok = ort::check(api.CreateSessionFromArray(*env, model.data(), model.size(),
                                                        options.get(), &raw_session));
        !ok) {
        return Unexpected(std::move(ok.error()));
    }
    d.model_session_.session.reset(raw_session);
    auto inputs = read_names(api, raw_session, api.SessionGetInputCount, api.SessionGetInputName);
    if (!inputs) {
        return Unexpected(std::move(inputs.error()));
    }
    auto outputs =
        read_names(api, raw_session, api.SessionGetOutputCount, api.SessionGetOutputName);
    if (!outputs) {
        return Unexpected(std::move(outputs.error()));
    }
    d.model_session_.input_names = std::move(*inputs);
    d.model_session_.output_names = std::move(*outputs);
    d.unfit_ = unfit_text(d.model_session_);
    options.reset();

    // The initial state from the metadata: the two normalisation lists, then zeros.
    OrtModelMetadata* raw_metadata = nullptr;
    if (auto ok = ort::check(api.SessionGetModelMetadata(raw_session, &raw_metadata)); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    const ort::Owned<OrtModelMetadata> metadata(raw_metadata);
    auto size_values = read_metadata_floats(metadata.get(), "state_size");
    if (!size_values) {
        return Unexpected(std::move(size_values.error()));
    }
    const std::uint64_t state_size = state_size_from_value(size_values->front());
    if (state_size > kMaxStateSize) {
        return Unexpected(state_too_large(state_size));
    }
    if (d.unfit_.empty()) {
        auto in_place = declares_state_shape(api, raw_session, state_size);
        if (!in_place) {
            return Unexpected(std::move(in_place.error()));
        }
        d.state_in_place_ = *in_place;
    }
    try {
        d.state_.assign(static_cast<std::size_t>(state_size), 0.0f);
    } catch (const std::bad_alloc&) {
        return Unexpected(state_too_large(state_size));
    }
    auto erb_norm = read_metadata_floats(metadata.get(), "erb_norm_init");
    if (!erb_norm) {
        return Unexpected(std::move(erb_norm.error()));
    }
    auto spec_norm = read_metadata_floats(metadata.get(), "spec_norm_init");
    if (!spec_norm) {
        return Unexpected(std::move(spec_norm.error()));
    }
    if (state_size < erb_norm->size() + spec_norm->size()) {
        return Unexpected(kStateTooSmall);
    }
    const auto spec_norm_at = std::copy(erb_norm->begin(), erb_norm->end(), d.state_.begin());
    std::copy(spec_norm->begin(), spec_norm->end(), spec_norm_at);

    // The state to come back to, the window, the transforms and the zeroed working buffers.
    try {
        d.initial_state_ = d.state_;
        d.next_state_.assign(d.state_.size(), 0.0f);
    } catch (const std::bad_alloc&) {
        return Unexpected(state_too_large(state_size));
    }
    d.transform_ = std::make_unique<Denoiser::Transform>();
    Denoiser::Transform& transform = *d.transform_;
    transform.window = vorbis_window();
    transform.forward_fft.reset(
        kiss_fftr_alloc(static_cast<int>(kFrameSize), 0, nullptr, nullptr));
    transform.inverse_fft.reset(
        kiss_fftr_alloc(static_cast<int>(kFrameSize), 1, nullptr, nullptr));
    if (!transform.forward_fft || !transform.inverse_fft) {
        return Unexpected("kissfft cannot plan a real transform of length 960");
    }

    OrtMemoryInfo* raw_memory = nullptr;
    if (auto ok = ort::check(ort::api().CreateMemoryInfo("Cpu", OrtDeviceAllocator, 0,
                                                         OrtMemTypeDefault, &raw_memory));
        !ok) {
        return Unexpected(std::move(ok.error()));
    }
    d.tensor_memory_.reset(raw_memory);
    constexpr std::int64_t kSpecShape[] = {1, 1, static_cast<std::int64_t>(kBinCount), 2};
    const std::int64_t state_shape[] = {static_cast<std::int64_t>(state_size)};
    for (auto [view, data, shape] : {
             std::tuple{&d.spec_value_, std::span<float>(transform.spec_input),
                        std::span<const std::int64_t>(kSpecShape)},
             std::tuple{&d.state_value_, std::span<float>(d.state_),
                        std::span<const std::int64_t>(state_shape)},
             std::tuple{&d.next_state_value_, std::span<float>(d.next_state_),
                        std::span<const std::int64_t>(state_shape)},
         }) {
        auto tensor = tensor_over(ort::api(), d.tensor_memory_.get(), data, shape);
        if (!tensor) {
            return Unexpected(std::move(tensor.error()));
        }
        view->reset(tensor->release());
    }
    return d;
}

// ---- [SECTION] One hop ------------------------------------------------------------------------

std::expected<void, std::string> denoise_hop(Denoiser& denoiser,
                                             std::span<const float, kHopSize> hop,
                                             std::span<float, kHopSize> out) {
    Denoiser::Transform& t = *denoiser.transform_;
    float* const frame = t.frame.data();
    float* const fft_buffer = t.fft_buffer.data();
    float* const overlap = t.overlap.data();
    const float* const window = t.window.data();
    kiss_fft_cpx* const spectrum = t.spectrum.data();

    // Frame: the previous hop moves to the front, this hop goes behind it. (`hop` may be `out`.)
    std::copy_n(frame + kHopSize, kHopSize, frame);
    std::copy(hop.begin(), hop.end(), frame + kHopSize);

    // Analysis window and forward transform (unnormalised).
    for (std::size_t i = 0; i < kFrameSize; ++i) {
        fft_buffer[i] = frame[i] * window[i];
    }
    kiss_fftr(t.forward_fft.get(), fft_buffer, spectrum);

    // The model's input 0 is the raw spectrum, re and im interleaved.
    for (std::size_t k = 0; k < kBinCount; ++k) {
        t.spec_input[2 * k] = spectrum[k].r;
        t.spec_input[2 * k + 1] = spectrum[k].i;
    }

    if (!denoiser.unfit_.empty()) {
        return Unexpected(denoiser.unfit_);
    }
    if (auto ran = run_model(denoiser.model_session_,
                             {denoiser.spec_value_.get(), denoiser.state_, denoiser.state_value_,
                              denoiser.next_state_, denoiser.next_state_value_},
                             denoiser.state_in_place_, denoiser.initial_state_, t.spectrum);
        !ran) {
        return ran;
    }

    // A real signal has no imaginary part at DC and at Nyquist, whatever the model says.
    spectrum[0].i = 0.0f;
    spectrum[kBinCount - 1].i = 0.0f;

    // Inverse transform (unnormalised: a round trip multiplies by 960), synthesis window and
    // scaling, overlap-add; the order of operations is product, division, sum.
    kiss_fftri(t.inverse_fft.get(), spectrum, fft_buffer);
    constexpr float kScale = static_cast<float>(kFrameSize);
    for (std::size_t i = 0; i < kFrameSize; ++i) {
        overlap[i] = (fft_buffer[i] * window[i]) / kScale + overlap[i];
    }

    // Emit the completed first half and move the second half up.
    std::copy_n(overlap, kHopSize, out.begin());
    std::copy_n(overlap + kHopSize, kHopSize, overlap);
    std::fill_n(overlap + kHopSize, kHopSize, 0.0f);
    return {};
}

}  // namespace nalvoro
