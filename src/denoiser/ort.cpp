#include "denoiser/ort.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/env.h"

namespace nalvoro::ort {
namespace {

// The runtime's process-wide pieces: written once under their once_flag, read-only afterwards.
// They are the only mutable file-scope values of the denoiser, since the runtime allows one
// environment per process and every Denoiser shares it.
std::once_flag g_api_once;
const OrtApi* g_api = nullptr;
std::once_flag g_env_once;
OrtEnv* g_env = nullptr;
std::string g_env_error;

OrtLoggingLevel logging_level_from_environment() {
    const std::optional<std::string> value = env_text("ORT_LOG");
    if (!value) {
        return ORT_LOGGING_LEVEL_ERROR;
    }
    const std::string_view v = *value;
    if (v == "verbose") {
        return ORT_LOGGING_LEVEL_VERBOSE;
    }
    if (v == "info") {
        return ORT_LOGGING_LEVEL_INFO;
    }
    if (v == "warning") {
        return ORT_LOGGING_LEVEL_WARNING;
    }
    if (v == "fatal") {
        return ORT_LOGGING_LEVEL_FATAL;
    }
    return ORT_LOGGING_LEVEL_ERROR;
}

}  // namespace

std::expected<const OrtApi*, std::string> api_table() {
    std::call_once(g_api_once, [] { g_api = OrtGetApiBase()->GetApi(kApiVersion); });
    if (g_api == nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "ONNX Runtime %s does not offer API version %u",
                      OrtGetApiBase()->GetVersionString(), static_cast<unsigned>(kApiVersion));
        return std::unexpected(std::string(text));
    }
    return g_api;
}

const OrtApi& api() {
    return *g_api;
}

std::expected<OrtEnv*, std::string> environment() {
    auto table = api_table();
    if (!table) {
        return std::unexpected(table.error());
    }
    std::call_once(g_env_once, [] {
        OrtEnv* env = nullptr;
        auto made = check(api().CreateEnv(logging_level_from_environment(), "default", &env));
        if (made) {
            g_env = env;
        } else {
            g_env_error = made.error();
        }
    });
    if (g_env == nullptr) {
        return std::unexpected(g_env_error);
    }
    return g_env;
}

std::expected<void, std::string> check(OrtStatus* status) {
    if (status == nullptr) {
        return {};
    }
    const OrtApi& a = api();
    std::string message = a.GetErrorMessage(status);
    if (message.empty()) {
        message =
            "ONNX Runtime error code " + std::to_string(static_cast<int>(a.GetErrorCode(status)));
    }
    a.ReleaseStatus(status);
    return std::unexpected(std::move(message));
}

std::string take_text(OrtAllocator* allocator, char* text) {
    if (text == nullptr) {
        return {};
    }
    std::string copy(text);
    // Freeing with the allocator that made the text cannot fail in a way we could act on.
    if (OrtStatus* status = api().AllocatorFree(allocator, text)) {
        api().ReleaseStatus(status);
    }
    return copy;
}

}  // namespace nalvoro::ort
