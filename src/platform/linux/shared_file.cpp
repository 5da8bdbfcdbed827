// Linux side of shared_file.h: a plain descriptor; nothing stops other programs from opening,
// writing or unlinking the file meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/shared_file.h"
#include "platform/linux/write_all.h"

namespace nalvoro {

std::expected<SharedWriteFile, std::string> SharedWriteFile::create(
    const std::filesystem::path& path) {
    // Only a regular file: opening a FIFO for writing waits for a reader, and every write to one
    // waits while its reader is slow; a device is no file to keep. Opened without waiting, then
    // checked, so a FIFO put there after the first check cannot block either.
    const std::string not_regular = "not a regular file";
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return std::unexpected(not_regular);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        return std::unexpected(std::generic_category().message(errno));
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(not_regular);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return SharedWriteFile(fd);
}

void SharedWriteFile::close() {
    if (native_ >= 0) {
        ::close(static_cast<int>(native_));
        native_ = -1;
    }
}

bool SharedWriteFile::write(std::span<const std::byte> bytes) {
    return native_ >= 0 && write_all_to_fd(static_cast<int>(native_), bytes);
}

}  // namespace nalvoro
