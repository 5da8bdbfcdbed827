// The platform-neutral half of shared_file.h: ownership of the native file. Opening, writing and
// closing live in linux/ and win32/.
#include "platform/shared_file.h"

#include <utility>

namespace nalvoro {

SharedWriteFile::SharedWriteFile(SharedWriteFile&& other) noexcept
    : native_(std::exchange(other.native_, -1)) {}

SharedWriteFile& SharedWriteFile::operator=(SharedWriteFile&& other) noexcept {
    if (this != &other) {
        close();
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

SharedWriteFile::~SharedWriteFile() {
    close();
}

}  // namespace nalvoro
