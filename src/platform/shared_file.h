// A file written by this program that other programs may open, read, write and delete while it
// is open (Windows shares it for reading, writing and deletion; Linux never locks files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace nalvoro {

class SharedWriteFile {
  public:
    // Creates the file, or truncates an existing one, for writing. The folder is not created.
    // Fails with the system's text; on Linux also with "not a regular file" for a FIFO, device or
    // folder of that name (a FIFO would block the writer).
    static std::expected<SharedWriteFile, std::string> create(const std::filesystem::path& path);

    SharedWriteFile(SharedWriteFile&& other) noexcept;
    SharedWriteFile& operator=(SharedWriteFile&& other) noexcept;
    SharedWriteFile(const SharedWriteFile&) = delete;
    SharedWriteFile& operator=(const SharedWriteFile&) = delete;
    ~SharedWriteFile();  // closes the file

    // Appends all of `bytes` straight to the file (no buffering in this process). False when the
    // system wrote less.
    bool write(std::span<const std::byte> bytes);

  private:
    explicit SharedWriteFile(std::intptr_t native) : native_(native) {}
    void close();

    std::intptr_t native_ = -1;  // file descriptor (Linux) or HANDLE (Windows); -1 when none
};

}  // namespace nalvoro
