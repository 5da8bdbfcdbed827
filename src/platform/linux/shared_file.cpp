// Linux side of shared_file.h: a plain descriptor; nothing stops other programs from opening,
// writing or unlinking the file meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/shared_file.h"
#include "platform/linux/write_all.h"

namespace nalvoro {

std::expected<SharedWriteFile, std::string> SharedWriteFile::create(
    const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(std::generic_category().message(errno));
    }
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
