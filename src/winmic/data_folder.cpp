#include "winmic/data_folder.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/data_root.h"
#include "platform/utf.h"

namespace nalvoro {
namespace {

constexpr const char* kFolderName = "Nalvoro";
constexpr const char* kLegacyFolderName = "Mirvel";
constexpr const char* kSavedIdsFile = "prev_mic.txt";

// `base` and `name` with one separator between them, none added when `base` already ends in one
// (std::filesystem's operator/ would drop it after a bare drive such as "C:").
std::filesystem::path join_folder(const std::filesystem::path& base, const char* name) {
    std::filesystem::path::string_type text = base.native();
    if (text.empty() ||
        (text.back() != '/' && text.back() != std::filesystem::path::preferred_separator)) {
        text += std::filesystem::path::preferred_separator;
    }
    text += std::filesystem::path(name).native();
    return std::filesystem::path(std::move(text));
}

// Whether anything is at `path` (its attributes can be read).
bool something_at(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// The whole file, or nothing when it is missing, not a regular file, larger than the cap or
// unreadable. A FIFO or device named like the file must not block or flood the reader.
std::optional<std::string> read_capped(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) {
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kSavedIdsMaxBytes) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string content;
    content.resize(static_cast<std::size_t>(kSavedIdsMaxBytes) + 1);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > kSavedIdsMaxBytes) {
        return std::nullopt;  // grew while being read
    }
    return content;
}

}  // namespace

std::optional<std::filesystem::path> data_folder() {
    const auto root = roaming_data_root();
    if (!root) {
        return std::nullopt;
    }
    return join_folder(*root, kFolderName);
}

std::optional<std::filesystem::path> prev_mic_path() {
    const auto folder = data_folder();
    if (!folder) {
        return std::nullopt;
    }
    auto path = join_folder(*folder, kSavedIdsFile);
    // Move the file from the product's earlier folder, never over a file saved here.
    if (const auto root = roaming_data_root()) {
        const auto legacy = join_folder(join_folder(*root, kLegacyFolderName), kSavedIdsFile);
        if (something_at(legacy) && !something_at(path)) {
            std::error_code ignored;
            std::filesystem::create_directories(*folder, ignored);
            std::filesystem::rename(legacy, path, ignored);
        }
    }
    return path;
}

std::vector<std::string> collect_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<EndpointIdList> read_saved_default_ids() {
    const auto path = prev_mic_path();
    if (!path) {
        return std::nullopt;
    }
    const auto content = read_capped(*path);
    // No endpoint ID holds a NUL; a file with one is binary, not a list.
    if (!content || !is_valid_utf8(*content) || content->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    auto lines = collect_lines(*content);
    if (lines.empty()) {
        return std::nullopt;
    }
    return lines;
}

std::expected<void, std::string> save_default_ids(const EndpointIdList& ids) {
    const auto path = prev_mic_path();
    if (!path) {
        return std::unexpected(std::string("no data folder"));
    }
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) {
        return std::unexpected(path_text(path->parent_path()) + ": " + error.message());
    }
    std::string content;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            content += '\n';
        }
        content += ids[i];
    }
    if (auto written = replace_file_atomically(*path, content); !written) {
        return std::unexpected(path_text(*path) + ": " + written.error());
    }
    // Only a list that reads back as written is a way back.
    if (read_saved_default_ids() != ids) {
        return std::unexpected(path_text(*path) + ": the saved list does not read back");
    }
    return {};
}

}  // namespace nalvoro
