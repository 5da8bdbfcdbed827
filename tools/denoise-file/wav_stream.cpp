#include "wav_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "platform/linux/write_all.h"
#include "wav_bytes.h"

namespace nalvoro::wav {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::uint32_t kFormatChunkLimit = 64 * 1024;  // a "fmt " body is 16 to 40 bytes
// The float file's header: RIFF (12), "fmt " (8 + 18), "fact" (8 + 4), "data" header (8).
constexpr std::size_t kHeaderBytes = 58;
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kFrameCountAt = 46;
constexpr std::size_t kDataSizeAt = 54;

std::string errno_text() {
    return std::generic_category().message(errno);
}

void put_le32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

std::string past_end(const std::string& chunk) {
    return "'" + chunk + "' chunk runs past the end of the file";
}

// What kind of thing a non-regular file is, for messages.
const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

}  // namespace

// ------------------------------------------------------------------------------ reading

std::expected<StreamReader, std::string> StreamReader::open(const std::filesystem::path& path) {
    StreamReader reader;
    reader.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader.fd_ < 0) {
        return std::unexpected(errno_text());
    }
    struct stat info {};
    if (::fstat(reader.fd_, &info) != 0) {
        return std::unexpected(errno_text());
    }
    if (S_ISDIR(info.st_mode)) {
        return std::unexpected(std::string("is a directory"));
    }
    reader.seekable_ = S_ISREG(info.st_mode);
    reader.file_size_ = reader.seekable_ ? static_cast<std::uint64_t>(info.st_size) : 0;
    reader.buffer_.resize(kBufferBytes);
    if (auto found = reader.find_samples(); !found) {
        return std::unexpected(std::move(found.error()));
    }
    return reader;
}

StreamReader::StreamReader(StreamReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      seekable_(other.seekable_),
      file_size_(other.file_size_),
      position_(other.position_),
      format_(other.format_),
      data_left_(other.data_left_),
      buffer_(std::move(other.buffer_)) {}

StreamReader::~StreamReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<std::size_t, std::string> StreamReader::read_bytes(std::span<unsigned char> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd_, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(errno_text());
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    position_ += got;
    return got;
}

std::expected<void, std::string> StreamReader::skip(std::uint64_t bytes, const std::string& chunk) {
    if (seekable_) {
        // The size was checked against the file's; the pad byte of a last chunk may be missing.
        const std::uint64_t target = std::min(position_ + bytes, file_size_);
        if (::lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) {
            return std::unexpected(errno_text());
        }
        position_ = target;
        return {};
    }
    while (bytes > 0) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer_.size()));
        auto got = read_bytes(std::span(buffer_).first(part));
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        if (*got < part) {
            return std::unexpected(past_end(chunk));
        }
        bytes -= part;
    }
    return {};
}

std::expected<void, std::string> StreamReader::find_samples() {
    unsigned char header[12];
    auto got = read_bytes(header);
    if (!got) {
        return std::unexpected(std::move(got.error()));
    }
    if (*got < sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        return std::unexpected(std::string("not a WAV file (no RIFF/WAVE header)"));
    }
    bool have_format = false;
    // Where a "data" chunk met before "fmt " begins (seekable files only), and its size.
    std::optional<std::pair<std::uint64_t, std::uint32_t>> early_data;
    while (true) {
        unsigned char chunk[8];
        got = read_bytes(chunk);
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        if (*got < sizeof chunk) {
            return std::unexpected(std::string(have_format ? "no data chunk" : "no format chunk"));
        }
        const std::string name = chunk_name(chunk);
        const std::uint32_t size = read_le32(chunk + 4);
        if (seekable_ && size > file_size_ - position_) {
            return std::unexpected(past_end(name));
        }
        const std::uint64_t padded = size + (size & 1u);
        if (!have_format && std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size > kFormatChunkLimit) {
                return std::unexpected("format chunk of " + std::to_string(size) +
                                       " bytes is too large");
            }
            std::vector<unsigned char> body(size);
            got = read_bytes(body);
            if (!got) {
                return std::unexpected(std::move(got.error()));
            }
            if (*got < size) {
                return std::unexpected(past_end(name));
            }
            auto format = parse_format(body);
            if (!format) {
                return std::unexpected(std::move(format.error()));
            }
            format_ = *format;
            have_format = true;
            if (auto skipped = skip(padded - size, name); !skipped) {
                return skipped;
            }
            if (early_data) {
                if (::lseek(fd_, static_cast<off_t>(early_data->first), SEEK_SET) < 0) {
                    return std::unexpected(errno_text());
                }
                position_ = early_data->first;
                data_left_ = early_data->second - early_data->second % format_.block_align;
                return {};
            }
        } else if (std::memcmp(chunk, "data", 4) == 0 && !early_data) {
            if (have_format) {
                data_left_ = size - size % format_.block_align;  // a partial last frame is dropped
                return {};
            }
            if (!seekable_) {
                return std::unexpected(
                    std::string("the data chunk comes before the format chunk, which a stream "
                                "cannot go back to"));
            }
            early_data.emplace(position_, size);
            if (auto skipped = skip(padded, name); !skipped) {
                return skipped;
            }
        } else if (auto skipped = skip(padded, name); !skipped) {
            return skipped;
        }
    }
}

std::expected<std::size_t, std::string> StreamReader::read(std::span<float> out) {
    const std::size_t sample_bytes = format_.bits / 8;
    const std::size_t frame_samples = format_.channels;
    std::size_t done = 0;
    while (data_left_ > 0 && out.size() - done >= frame_samples) {
        const std::size_t room_frames = (out.size() - done) / frame_samples;
        const std::size_t buffer_frames = buffer_.size() / format_.block_align;
        const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(
            {room_frames, buffer_frames, data_left_ / format_.block_align}));
        const std::size_t bytes = frames * format_.block_align;
        auto got = read_bytes(std::span(buffer_).first(bytes));
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        if (*got < bytes) {
            return std::unexpected(past_end("data"));
        }
        data_left_ -= bytes;
        const std::size_t count = frames * frame_samples;
        const unsigned char* p = buffer_.data();
        for (std::size_t i = 0; i < count; ++i, p += sample_bytes) {
            if (format_.tag == 1) {
                const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
                out[done + i] = static_cast<float>(v) / 32768.0f;
            } else {
                out[done + i] = std::bit_cast<float>(read_le32(p));
            }
        }
        done += count;
    }
    return done;
}

// ------------------------------------------------------------------------------ writing

std::expected<void, std::string> refuse_unless_regular_or_absent(
    const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected(errno_text());
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(std::string("exists and is ") + kind_of(info.st_mode) +
                               "; only a regular file is replaced");
    }
    return {};
}

std::expected<StreamWriter, std::string> StreamWriter::create(const std::filesystem::path& path,
                                                              std::uint32_t sample_rate,
                                                              std::uint16_t channels) {
    if (channels == 0) {
        return std::unexpected(std::string("no channels"));
    }
    if (auto refused = refuse_unless_regular_or_absent(path); !refused) {
        return std::unexpected(std::move(refused.error()));
    }
    StreamWriter writer;
    writer.path_ = path;
    writer.sample_rate_ = sample_rate;
    writer.channels_ = channels;
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::random_device rng;
    for (int attempt = 0; attempt < 16 && writer.fd_ < 0; ++attempt) {
        char digits[17];
        const unsigned long long value = (static_cast<unsigned long long>(rng()) << 32) ^ rng();
        std::snprintf(digits, sizeof digits, "%016llx", value);
        std::string name = ".";
        name.append(path.filename().string()).append(".").append(digits).append(".partial");
        writer.temporary_ = folder / name;
        writer.fd_ = ::open(writer.temporary_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (writer.fd_ < 0 && errno != EEXIST) {
            return std::unexpected(errno_text());
        }
    }
    if (writer.fd_ < 0) {
        return std::unexpected(errno_text());
    }
    writer.buffer_.reserve(kBufferBytes);
    // The header with zero sizes; commit() fills them in.
    auto header = encode_float({}, sample_rate, channels);
    if (!header || header->size() != kHeaderBytes) {
        return std::unexpected(header ? std::string("unexpected header") : header.error());
    }
    writer.buffer_ = std::move(*header);
    writer.buffer_.reserve(kBufferBytes);
    return writer;
}

StreamWriter::StreamWriter(StreamWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      sample_rate_(other.sample_rate_),
      channels_(other.channels_),
      samples_(other.samples_),
      buffer_(std::move(other.buffer_)) {
    other.temporary_.clear();
}

StreamWriter::~StreamWriter() {
    discard();
}

void StreamWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

std::expected<void, std::string> StreamWriter::flush() {
    if (!write_all_to_fd(fd_, std::as_bytes(std::span(buffer_)))) {
        return std::unexpected(errno_text());
    }
    buffer_.clear();
    return {};
}

std::expected<void, std::string> StreamWriter::write(std::span<const float> samples) {
    if (fd_ < 0) {
        return std::unexpected(std::string("the file is closed"));
    }
    constexpr std::uint64_t kMaxSamples =
        (std::numeric_limits<std::uint32_t>::max() - (kHeaderBytes - 8)) / 4;
    if (samples.size() > kMaxSamples - samples_) {
        return std::unexpected(std::string("too many samples for a WAV file"));
    }
    for (const float s : samples) {
        if (buffer_.size() + 4 > kBufferBytes) {
            if (auto flushed = flush(); !flushed) {
                return flushed;
            }
        }
        unsigned char bytes[4];
        put_le32(bytes, std::bit_cast<std::uint32_t>(s));
        buffer_.insert(buffer_.end(), bytes, bytes + 4);
    }
    samples_ += samples.size();
    return {};
}

std::expected<void, std::string> StreamWriter::commit() {
    if (fd_ < 0) {
        return std::unexpected(std::string("the file is closed"));
    }
    if (samples_ % channels_ != 0) {
        return std::unexpected(std::string("samples do not fill whole frames"));
    }
    if (auto flushed = flush(); !flushed) {
        return flushed;
    }
    const auto data_size = static_cast<std::uint32_t>(samples_ * 4);
    unsigned char field[4];
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {kRiffSizeAt, data_size + static_cast<std::uint32_t>(kHeaderBytes - 8)},
        {kFrameCountAt, static_cast<std::uint32_t>(samples_ / channels_)},
        {kDataSizeAt, data_size},
    };
    for (const auto& [at, value] : fields) {
        put_le32(field, value);
        if (::pwrite(fd_, field, sizeof field, static_cast<off_t>(at)) != sizeof field) {
            return std::unexpected(errno_text());
        }
    }
    if (::fsync(fd_) != 0) {
        return std::unexpected(errno_text());
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        return std::unexpected(errno_text());
    }
    // Checked again: something may have been put at the name meanwhile.
    if (auto refused = refuse_unless_regular_or_absent(path_); !refused) {
        return std::unexpected(std::move(refused.error()));
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        return std::unexpected(errno_text());
    }
    temporary_.clear();
    return {};
}

}  // namespace nalvoro::wav
