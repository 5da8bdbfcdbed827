#include <cstdlib>

#include "support/scoped_env.h"

namespace nalvoro::testing {

void set_env_native(const std::string& name, const std::optional<std::filesystem::path>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

// On Linux the text's bytes are the value.
void set_env(const std::string& name, const std::optional<std::string>& value) {
    set_env_native(name, value ? std::optional<std::filesystem::path>(*value) : std::nullopt);
}

}  // namespace nalvoro::testing
