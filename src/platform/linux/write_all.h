// Writing a whole buffer to a file descriptor (Linux).
#pragma once

#include <cstddef>
#include <span>

namespace nalvoro {

// Writes all of `bytes` to `fd`, carrying on after a short write or a write a signal
// interrupted. False on failure, with errno set (EIO when the system wrote nothing and named no
// error).
bool write_all_to_fd(int fd, std::span<const std::byte> bytes);

}  // namespace nalvoro
