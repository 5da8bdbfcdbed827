#include <cstdlib>

#include "platform/env.h"
#include "platform/utf.h"

namespace nalvoro {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

bool env_present(const char* name) {
    return std::getenv(name) != nullptr;
}

std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

}  // namespace nalvoro
