// A fresh empty folder under the system's temporary folder, removed with its contents at the end
// of the scope.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nalvoro::testing {

class TempFolder {
  public:
    TempFolder() {
        // ctest runs tests as parallel processes: names come from the system's entropy, and a
        // name that is taken (or vanishes while we look) is simply passed over.
        std::random_device entropy;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = base /
                    ("nalvoro-test-" + std::to_string(entropy()) + "-" + std::to_string(entropy()));
            std::error_code error;
            if (std::filesystem::create_directory(path_, error) && !error) {
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder under " + base.string());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace nalvoro::testing
