#include "main/settings_store.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/data_root.h"

namespace nalvoro {

std::expected<std::map<std::string, std::string, std::less<>>, std::string> parse_settings(
    std::string_view text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        return std::unexpected(std::string("not valid JSON: ") + error.what());
    }
    if (!document.is_object()) {
        return std::unexpected(std::string("not a JSON object but ") + document.type_name());
    }
    std::map<std::string, std::string, std::less<>> values;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string()) {
            return std::unexpected("the value of \"" + key + "\" is " + value.type_name() +
                                   ", not a string");
        }
        values.emplace(key, value.get<std::string>());
    }
    return values;
}

std::string settings_text(const std::map<std::string, std::string, std::less<>>& values) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        document[key] = value;
    }
    // Invalid UTF-8 in a value (a device name from the system) is written as U+FFFD rather than
    // making the whole save fail.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// The most bad files kept side by side; past that the file stays where it is, unread and unwritten.
constexpr int max_kept_bad_files = 100;

// The store holds a few hundred bytes; a file far larger is not ours, and a device such as
// /dev/zero would never end.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// What is at the store's path.
struct FileRead {
    enum class Kind {
        text,          // a regular file within the size limit: `text` is its content
        absent,        // nothing there
        not_settings,  // something that cannot be the store: `text` says what
        unreadable,    // it may be the store but cannot be read: `text` says why
    };
    Kind kind;
    std::string text;
};

std::string reason_text(int error_number, const char* fallback) {
    return error_number != 0 ? std::generic_category().message(error_number) : fallback;
}

FileRead read_store_file(const std::filesystem::path& path) {
    using Kind = FileRead::Kind;
    std::error_code error;
    // Follows a link: a store kept elsewhere and linked here is read where it is.
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return {Kind::absent, {}};
    }
    if (error) {
        return {Kind::unreadable, error.message()};
    }
    // A folder, a FIFO (whose opening would wait for a writer) or a device is never read.
    if (status.type() != std::filesystem::file_type::regular) {
        return {Kind::not_settings, "is not a regular file"};
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {Kind::unreadable, reason_text(errno, "it cannot be opened")};
    }
    std::string text(kMaxSettingsBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        return {Kind::unreadable, reason_text(errno, "a read failed")};
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxSettingsBytes) {
        return {Kind::not_settings,
                "is larger than " + std::to_string(kMaxSettingsBytes) + " bytes"};
    }
    return {Kind::text, std::move(text)};
}

// "settings.json.bad" for the first bad file, then the first free "settings.json.bad.N".
std::optional<std::filesystem::path> free_aside_path(const std::filesystem::path& path) {
    for (int n = 1; n <= max_kept_bad_files; ++n) {
        std::filesystem::path aside = path;
        aside += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(aside, error))) {
            return aside;
        }
    }
    return std::nullopt;
}

}  // namespace

SettingsFile SettingsFile::open(std::filesystem::path path, SettingsDiagnostic diagnostic) {
    SettingsFile store(std::move(path), std::move(diagnostic));
    FileRead read = read_store_file(store.path_);
    std::expected<std::map<std::string, std::string, std::less<>>, std::string> parsed;
    switch (read.kind) {
        case FileRead::Kind::absent:
            return store;  // no file yet: every key absent
        case FileRead::Kind::unreadable:
            // It may hold the user's settings: never replaced by defaults unseen.
            if (store.diagnostic_) {
                store.diagnostic_("settings: " + store.path_.string() + " cannot be read (" +
                                  read.text +
                                  "), starting with default settings; it is left as it is");
            }
            store.on_disk_ = settings_text(store.values_);
            store.failure_reported_ = true;
            store.path_.clear();
            return store;
        case FileRead::Kind::not_settings:
            parsed = std::unexpected(std::move(read.text));
            break;
        case FileRead::Kind::text:
            parsed = parse_settings(read.text);
            if (parsed) {
                store.values_ = std::move(*parsed);
                store.on_disk_ = std::move(read.text);
                return store;
            }
            break;
    }
    // Kept for the user to look at; never overwritten by the next save nor by a later bad file.
    std::error_code error;
    const auto aside = free_aside_path(store.path_);
    if (aside) {
        std::filesystem::rename(store.path_, *aside, error);
    } else {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (store.diagnostic_) {
        store.diagnostic_("settings: " + store.path_.string() + " " + parsed.error() +
                          (error ? "; it could not be moved aside (" + error.message() +
                                       "), starting with default settings"
                                 : "; moved to " + aside->filename().string() +
                                       ", starting with default settings"));
    }
    if (error) {
        // Not moved: leave the file alone until the user has seen it rather than overwrite it.
        store.on_disk_ = settings_text(store.values_);
        store.failure_reported_ = true;
        store.path_.clear();
    }
    return store;
}

std::optional<std::string> SettingsFile::get(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SettingsFile::set(std::string_view key, std::string value) {
    values_.insert_or_assign(std::string(key), std::move(value));
}

bool SettingsFile::save_if_changed() {
    if (path_.empty()) {
        return false;
    }
    std::string text = settings_text(values_);
    if (on_disk_ == text) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    auto written = error ? std::expected<void, std::string>(std::unexpected(error.message()))
                         : replace_file_atomically(path_, text);
    if (!written) {
        if (!failure_reported_ && diagnostic_) {
            diagnostic_("settings: cannot write " + path_.string() + ": " + written.error());
        }
        failure_reported_ = true;
        return false;
    }
    failure_reported_ = false;
    on_disk_ = std::move(text);
    ++writes_;
    return true;
}

std::optional<std::filesystem::path> settings_file_path() {
    const auto root = roaming_data_root();
    if (!root) {
        return std::nullopt;
    }
    return *root / "Nalvoro" / "data" / "settings.json";
}

}  // namespace nalvoro
