// Linux side of atomic_file.h: open(O_CREAT | O_EXCL | O_NOFOLLOW) under a random name beside the
// target, write, fsync, rename(2), then fsync of the folder so the rename itself survives a power
// cut.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <system_error>

#include "platform/linux/write_all.h"
#include "platform/temporary_name.h"

namespace nalvoro {
namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

std::expected<void, std::string> replace_file_atomically(
    const std::filesystem::path& path, std::string_view content,
    const std::function<void()>& before_rename) {
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = unpredictable_name_beside(path);
        // The user's own data: readable by the user alone.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return std::unexpected(system_text(errno));
        }
    }
    if (fd < 0) {
        return std::unexpected(system_text(errno));
    }
    // Durable before the rename, so a crash leaves the old file or the whole new one.
    bool ok = write_all_to_fd(fd, std::as_bytes(std::span(content))) && ::fsync(fd) == 0;
    std::string failure = ok ? std::string() : system_text(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = system_text(errno);
    }
    if (ok && before_rename) {
        before_rename();
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        failure = system_text(errno);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return std::unexpected(failure);
    }
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace nalvoro
