// The persistent settings: one JSON object of string values in
// `<roaming data root>/Nalvoro/data/settings.json`, read once at start and written whole,
// atomically, only when its content changed since it was last read or written.
//
// A file that is not a JSON object of strings (invalid or truncated JSON, an empty file, another
// JSON value, a value that is not a string; also a folder, FIFO or device in its place, or a file
// larger than 1 MiB) is moved aside to "settings.json.bad" (a later one to
// the first free "settings.json.bad.N", N from 2 to 100, so earlier ones are kept) before anything
// can overwrite it, the store starts empty (every key absent) and one line says so on standard
// error; with all those names taken the file stays unread and unwritten. A file that is there but
// cannot be read (no permission) is never written over: the store starts empty, says so once and
// saves nothing. A store that cannot be
// written says so once; it says so again only after a write has succeeded in between.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "main/framework.h"

namespace nalvoro {

// Receives the store's diagnostic lines (the program: standard error).
using SettingsDiagnostic = std::function<void(std::string_view line)>;

// `text` as the store's values; fails with the reason when it is not a JSON object of strings.
std::expected<std::map<std::string, std::string, std::less<>>, std::string> parse_settings(
    std::string_view text);
// The file's content for `values`: a JSON object, keys sorted, two-space indent, newline at end.
std::string settings_text(const std::map<std::string, std::string, std::less<>>& values);

class SettingsFile final : public SettingsStore {
  public:
    // Reads `path` (absent file: empty store); a bad file is moved aside as described above.
    static SettingsFile open(std::filesystem::path path, SettingsDiagnostic diagnostic);

    std::optional<std::string> get(std::string_view key) const override;
    void set(std::string_view key, std::string value) override;

    // Writes the file when the content differs from what was last read or written; creates the
    // folder. True when a write happened.
    bool save_if_changed();
    // The number of writes so far.
    int writes() const { return writes_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    SettingsFile(std::filesystem::path path, SettingsDiagnostic diagnostic)
        : path_(std::move(path)), diagnostic_(std::move(diagnostic)) {}

    std::filesystem::path path_;
    SettingsDiagnostic diagnostic_;
    std::map<std::string, std::string, std::less<>> values_;
    std::optional<std::string> on_disk_;  // the content last read or written
    bool failure_reported_ = false;
    int writes_ = 0;
};

// `<roaming data root>/Nalvoro/data/settings.json`, or nothing without a data root.
std::optional<std::filesystem::path> settings_file_path();

}  // namespace nalvoro
