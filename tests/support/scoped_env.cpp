#include "support/scoped_env.h"

#include <utility>

#include "platform/env.h"
#include "platform/utf.h"

namespace nalvoro::testing {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(env_path(name_.c_str())) {
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
    set_env_native(name_, saved_);
}

ScopedDataRoot::ScopedDataRoot(const std::filesystem::path& root)
    : appdata_("APPDATA", path_text(root)),
      xdg_("XDG_DATA_HOME", path_text(root / "xdg")),
      home_("HOME", path_text(root / "home")) {}

}  // namespace nalvoro::testing
