#include "wav_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace nalvoro::wav {
namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) {
        b.push_back(static_cast<unsigned char>(v >> s));
    }
}

void chunk(Bytes& b, const char* id, const Bytes& body) {
    b.insert(b.end(), id, id + 4);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) {
        b.push_back(0);
    }
}

Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    Bytes f;
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, static_cast<std::uint16_t>(channels * bits / 8));
    put16(f, bits);
    return f;
}

Bytes extensible_body(std::uint16_t sub_tag, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t bits) {
    Bytes f = fmt_body(0xFFFE, channels, rate, bits);
    put16(f, 22);
    put16(f, bits);
    put32(f, 4);
    put16(f, sub_tag);
    const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), tail, tail + 14);
    return f;
}

Bytes riff(const Bytes& chunks) {
    Bytes b = {'R', 'I', 'F', 'F'};
    put32(b, static_cast<std::uint32_t>(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes pcm16_data(std::initializer_list<std::int16_t> samples) {
    Bytes d;
    for (std::int16_t s : samples) {
        put16(d, static_cast<std::uint16_t>(s));
    }
    return d;
}

Bytes float_data(std::initializer_list<float> samples) {
    Bytes d;
    for (float s : samples) {
        put32(d, std::bit_cast<std::uint32_t>(s));
    }
    return d;
}

TEST(WavParse, ReadsPcm16AndFloatAmongOtherChunks) {
    // Unknown chunks before, between and after, one of odd size with its pad byte, and "data"
    // ahead of "fmt ".
    Bytes chunks;
    chunk(chunks, "LIST", Bytes{1, 2, 3});
    chunk(chunks, "data", pcm16_data({-32768, 16384, 0, 32767}));
    chunk(chunks, "junk", Bytes(7, 0xEE));
    chunk(chunks, "fmt ", fmt_body(1, 2, 44100, 16));
    chunk(chunks, "cue ", Bytes(5, 0));
    auto pcm = parse(riff(chunks));
    ASSERT_TRUE(pcm.has_value()) << pcm.error();
    EXPECT_EQ(pcm->sample_rate, 44100u);
    EXPECT_EQ(pcm->channels, 2u);
    EXPECT_EQ(pcm->frame_count(), 2u);
    EXPECT_EQ(pcm->samples, (std::vector<float>{-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f}));

    Bytes float_chunks;
    chunk(float_chunks, "fmt ", extensible_body(3, 1, 48000, 32));
    chunk(float_chunks, "fact", Bytes{3, 0, 0, 0});
    // A trailing partial frame is dropped.
    Bytes data = float_data({0.25f, -1.5f, 1e-3f});
    data.push_back(0x7F);
    chunk(float_chunks, "data", data);
    auto f = parse(riff(float_chunks));
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(f->sample_rate, 48000u);
    EXPECT_EQ(f->channels, 1u);
    EXPECT_EQ(f->samples, (std::vector<float>{0.25f, -1.5f, 1e-3f}));
}

TEST(WavParse, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message_part;
    };
    auto with = [](Bytes fmt, Bytes data) {
        Bytes chunks;
        chunk(chunks, "fmt ", fmt);
        chunk(chunks, "data", data);
        return riff(chunks);
    };
    Bytes no_fmt;
    chunk(no_fmt, "data", pcm16_data({1}));
    Bytes no_data;
    chunk(no_data, "fmt ", fmt_body(1, 1, 48000, 16));
    Bytes past_end;
    chunk(past_end, "fmt ", fmt_body(1, 1, 48000, 16));
    chunk(past_end, "data", pcm16_data({1, 2, 3, 4}));
    past_end.resize(past_end.size() - 2);
    const std::string text = "hello, this is plain text and no audio";
    const Case cases[] = {
        {"text", Bytes(text.begin(), text.end()), "not a WAV file"},
        {"empty", Bytes(), "not a WAV file"},
        {"no fmt", riff(no_fmt), "no format chunk"},
        {"no data", riff(no_data), "no data chunk"},
        {"truncated", riff(past_end), "'data' chunk runs past the end"},
        {"24-bit", with(fmt_body(1, 1, 48000, 24), Bytes(6, 0)), "16-bit PCM or 32-bit float"},
        {"8-bit", with(fmt_body(1, 1, 48000, 8), Bytes(2, 0)), "16-bit PCM or 32-bit float"},
        {"64-bit float", with(fmt_body(3, 1, 48000, 64), Bytes(8, 0)), "32-bit float"},
        {"ADPCM", with(fmt_body(2, 1, 48000, 4), Bytes(2, 0)), "format tag 2"},
        {"extensible 24-bit", with(extensible_body(1, 1, 48000, 24), Bytes(6, 0)), "24 bits"},
        {"short fmt", with(Bytes(10, 0), Bytes(2, 0)), "too short"},
        {"no channels", with(fmt_body(1, 0, 48000, 16), Bytes(2, 0)), "0 channels"},
    };
    for (const Case& c : cases) {
        auto audio = parse(c.bytes);
        ASSERT_FALSE(audio.has_value()) << c.what;
        EXPECT_THAT(audio.error(), HasSubstr(c.message_part)) << c.what;
    }
}

TEST(WavEncode, FloatFileReadsBackExactly) {
    const std::vector<float> samples = {0.0f, -1.0f, 0.123456789f, 3.5f, -0.0f, 1e-30f};
    auto bytes = encode_float(samples, 48000, 1);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(bytes->size(), 58u + 4u * samples.size());
    auto back = parse(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->sample_rate, 48000u);
    EXPECT_EQ(back->channels, 1u);
    ASSERT_EQ(back->samples.size(), samples.size());
    EXPECT_EQ(std::memcmp(back->samples.data(), samples.data(), samples.size() * 4), 0);
    // The RIFF size field counts everything after itself.
    EXPECT_EQ((*bytes)[4] | ((*bytes)[5] << 8), static_cast<int>(bytes->size() - 8));
}

}  // namespace
}  // namespace nalvoro::wav
