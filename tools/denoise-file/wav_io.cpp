#include "wav_io.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "wav_bytes.h"
#include "wav_stream.h"

namespace nalvoro::wav {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Bytes 2..15 of the KSDATAFORMAT_SUBTYPE GUIDs whose first two bytes are a plain format tag.
constexpr unsigned char kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

void put_id(std::vector<unsigned char>& out, const char (&id)[5]) {
    out.insert(out.end(), id, id + 4);
}

std::string text(const char* format, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

std::expected<Format, std::string> parse_format(std::span<const unsigned char> body) {
    if (body.size() < 16) {
        return std::unexpected(text("format chunk of %zu bytes is too short", body.size()));
    }
    Format f;
    f.tag = read_le16(&body[0]);
    f.channels = read_le16(&body[2]);
    f.sample_rate = read_le32(&body[4]);
    f.block_align = read_le16(&body[12]);
    f.bits = read_le16(&body[14]);
    if (f.tag == kFormatExtensible) {
        if (body.size() < 40 ||
            std::memcmp(&body[24 + 2], kSubtypeTail, sizeof kSubtypeTail) != 0) {
            return std::unexpected(std::string("extensible format with an unknown sub-format"));
        }
        f.tag = read_le16(&body[24]);
    }
    const bool pcm16 = f.tag == kFormatPcm && f.bits == 16;
    const bool float32 = f.tag == kFormatFloat && f.bits == 32;
    if (!pcm16 && !float32) {
        const char* kind = f.tag == kFormatPcm     ? "PCM"
                           : f.tag == kFormatFloat ? "float"
                                                   : "format tag";
        return std::unexpected(
            text("unsupported samples (%s %u, %u bits): 16-bit PCM or 32-bit float needed", kind,
                 static_cast<unsigned>(f.tag), static_cast<unsigned>(f.bits)));
    }
    if (f.channels == 0 || f.sample_rate == 0) {
        return std::unexpected(text("format chunk gives %u channels at %u Hz",
                                    static_cast<unsigned>(f.channels),
                                    static_cast<unsigned>(f.sample_rate)));
    }
    if (f.block_align != f.channels * (f.bits / 8)) {
        return std::unexpected(text("block alignment %u does not match %u channels of %u bits",
                                    static_cast<unsigned>(f.block_align),
                                    static_cast<unsigned>(f.channels),
                                    static_cast<unsigned>(f.bits)));
    }
    return f;
}

std::expected<Audio, std::string> parse(std::span<const unsigned char> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::unexpected(std::string("not a WAV file (no RIFF/WAVE header)"));
    }
    std::optional<Format> format;
    std::optional<std::span<const unsigned char>> data;
    std::size_t pos = 12;
    // The RIFF size field is often wrong in the wild; the chunks and the file's end decide.
    while (pos + 8 <= bytes.size() && !(format && data)) {
        const unsigned char* id = bytes.data() + pos;
        const std::size_t size = read_le32(id + 4);
        const std::size_t body = pos + 8;
        if (size > bytes.size() - body) {
            return std::unexpected(
                text("'%s' chunk runs past the end of the file", chunk_name(id).c_str()));
        }
        if (!format && std::memcmp(id, "fmt ", 4) == 0) {
            auto f = parse_format(bytes.subspan(body, size));
            if (!f) {
                return std::unexpected(std::move(f.error()));
            }
            format = *f;
        } else if (!data && std::memcmp(id, "data", 4) == 0) {
            data = bytes.subspan(body, size);
        }
        pos = body + size + (size & 1);  // odd-sized chunks are followed by a pad byte
    }
    if (!format) {
        return std::unexpected(std::string("no format chunk"));
    }
    if (!data) {
        return std::unexpected(std::string("no data chunk"));
    }

    Audio audio;
    audio.sample_rate = format->sample_rate;
    audio.channels = format->channels;
    // A trailing partial frame is dropped.
    const std::size_t frames = data->size() / format->block_align;
    const std::size_t count = frames * format->channels;
    audio.samples.resize(count);
    const unsigned char* p = data->data();
    if (format->tag == kFormatPcm) {
        for (std::size_t i = 0; i < count; ++i, p += 2) {
            audio.samples[i] =
                static_cast<float>(static_cast<std::int16_t>(read_le16(p))) / 32768.0f;
        }
    } else {
        for (std::size_t i = 0; i < count; ++i, p += 4) {
            audio.samples[i] = std::bit_cast<float>(read_le32(p));
        }
    }
    return audio;
}

std::expected<std::vector<unsigned char>, std::string> read_file_bytes(
    const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) {
        return std::unexpected(std::generic_category().message(errno));
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::unexpected(std::string("read error"));
    }
    return bytes;
}

std::expected<Audio, std::string> read_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    return parse(*bytes);
}

std::expected<std::vector<unsigned char>, std::string> encode_float(std::span<const float> samples,
                                                                    std::uint32_t sample_rate,
                                                                    std::uint16_t channels) {
    // RIFF header (12), "fmt " with cbSize (8 + 18), "fact" (8 + 4), "data" header (8): a
    // non-PCM format carries the extension size and the frame count.
    constexpr std::size_t kHeader = 58;
    if (channels == 0 || samples.size() % channels != 0) {
        return std::unexpected(std::string("samples do not fill whole frames"));
    }
    if (samples.size() > (std::numeric_limits<std::uint32_t>::max() - (kHeader - 8)) / 4) {
        return std::unexpected(std::string("too many samples for a WAV file"));
    }
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 4);
    std::vector<unsigned char> out;
    out.reserve(kHeader + data_size);
    put_id(out, "RIFF");
    put32(out, data_size + (kHeader - 8));
    put_id(out, "WAVE");
    put_id(out, "fmt ");
    put32(out, 18);
    put16(out, kFormatFloat);
    put16(out, channels);
    put32(out, sample_rate);
    put32(out, sample_rate * channels * 4);
    put16(out, static_cast<std::uint16_t>(channels * 4));
    put16(out, 32);
    put16(out, 0);  // no further format bytes
    put_id(out, "fact");
    put32(out, 4);
    put32(out, static_cast<std::uint32_t>(samples.size() / channels));
    put_id(out, "data");
    put32(out, data_size);
    for (float s : samples) {
        put32(out, std::bit_cast<std::uint32_t>(s));
    }
    return out;
}

std::expected<void, std::string> write_float_file(const std::filesystem::path& path,
                                                  std::span<const float> samples,
                                                  std::uint32_t sample_rate,
                                                  std::uint16_t channels) {
    if (channels == 0 || samples.size() % channels != 0) {
        return std::unexpected(std::string("samples do not fill whole frames"));
    }
    auto writer = StreamWriter::create(path, sample_rate, channels);
    if (!writer) {
        return std::unexpected(std::move(writer.error()));
    }
    if (auto written = writer->write(samples); !written) {
        return written;
    }
    return writer->commit();
}

}  // namespace nalvoro::wav
