// Windows side of shared_file.h: CreateFileW with FILE_SHARE_READ | FILE_SHARE_WRITE |
// FILE_SHARE_DELETE, so a viewer can read the file and anyone can delete it while it is written.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/shared_file.h"
#include "platform/utf.h"
#include "platform/win32/system_text.h"

namespace nalvoro {
namespace {

HANDLE as_handle(std::intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

}  // namespace

std::expected<SharedWriteFile, std::string> SharedWriteFile::create(
    const std::filesystem::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(win32::hresult_text(static_cast<HRESULT>(GetLastError())));
    }
    return SharedWriteFile(reinterpret_cast<std::intptr_t>(file));
}

void SharedWriteFile::close() {
    if (native_ != -1) {
        CloseHandle(as_handle(native_));
        native_ = -1;
    }
}

bool SharedWriteFile::write(std::span<const std::byte> bytes) {
    if (native_ == -1) {
        return false;
    }
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(as_handle(native_), bytes.data(), chunk, &written, nullptr) ||
            written == 0) {
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

}  // namespace nalvoro
