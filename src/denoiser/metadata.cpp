#include "denoiser/metadata.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "denoiser/ort.h"
#include "platform/utf.h"

namespace nalvoro {
namespace {

// ---- Number grammar ---------------------------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// A decimal number without sign: digits, an optional point with digits (at least one digit in
// all), and an optional exponent ("e" or "E", optional sign, at least one digit).
struct DecimalShape {
    bool valid = false;
    // The decimal exponent of the leading non-zero digit (saturated), absent for a zero mantissa:
    // tells an overflow (>= 0) from an underflow (< 0) when the value is out of the float range.
    std::optional<long long> leading_exponent;
};

DecimalShape decimal_shape(std::string_view s) {
    constexpr long long kSaturation = 1'000'000'000;
    DecimalShape shape;
    std::size_t i = 0;
    long long integer_digits = 0;
    long long first_nonzero = -1;  // index among all mantissa digits
    long long digit_index = 0;
    while (i < s.size() && is_digit(s[i])) {
        if (first_nonzero < 0 && s[i] != '0') {
            first_nonzero = digit_index;
        }
        ++i, ++integer_digits, ++digit_index;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            if (first_nonzero < 0 && s[i] != '0') {
                first_nonzero = digit_index;
            }
            ++i, ++digit_index;
        }
    }
    if (digit_index == 0) {
        return shape;
    }
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negative = s[i] == '-';
            ++i;
        }
        if (i == s.size() || !is_digit(s[i])) {
            return shape;
        }
        while (i < s.size() && is_digit(s[i])) {
            if (exponent < kSaturation) {
                exponent = exponent * 10 + (s[i] - '0');
            }
            ++i;
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    if (i != s.size()) {
        return shape;
    }
    shape.valid = true;
    if (first_nonzero >= 0) {
        shape.leading_exponent = integer_digits - 1 - first_nonzero + exponent;
    }
    return shape;
}

std::optional<float> parse_float(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const float sign = negative ? -1.0f : 1.0f;
    if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) {
        return sign * std::numeric_limits<float>::infinity();
    }
    if (equals_ignoring_case(s, "nan")) {
        return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
    }
    const DecimalShape shape = decimal_shape(s);
    if (!shape.valid) {
        return std::nullopt;
    }
    float value = 0.0f;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (end != s.data() + s.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone beyond the float range; the nearest float there is
        // infinity (too large) or zero (too small).
        const bool too_large = shape.leading_exponent && *shape.leading_exponent >= 0;
        value = too_large ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return sign * value;
}

}  // namespace

std::expected<std::vector<float>, std::string> parse_float_list(std::string_view text,
                                                                std::string_view key) {
    std::vector<float> values;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        const std::optional<float> value = parse_float(trim_unicode_white_space(piece));
        if (!value) {
            std::string message = "model metadata ";
            message.append(key).append(": ").append(piece);
            return std::unexpected(std::move(message));
        }
        values.push_back(*value);
        if (comma == std::string_view::npos) {
            return values;
        }
        text.remove_prefix(comma + 1);
    }
}

std::expected<std::vector<float>, std::string> read_metadata_floats(
    const OrtModelMetadata* metadata, const char* key) {
    const OrtApi& api = ort::api();
    OrtAllocator* allocator = nullptr;
    if (auto ok = ort::check(api.GetAllocatorWithDefaultOptions(&allocator)); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    char* raw = nullptr;
    if (auto ok =
            ort::check(api.ModelMetadataLookupCustomMetadataMap(metadata, allocator, key, &raw));
        !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (raw == nullptr) {
        return std::unexpected("model metadata " + std::string(key) + " missing");
    }
    const std::string value = ort::take_text(allocator, raw);
    return parse_float_list(value, key);
}

std::uint64_t state_size_from_value(float value) {
    if (std::isnan(value) || value <= 0.0f) {
        return 0;
    }
    // 2^64 is exactly representable; everything from there on saturates.
    if (value >= 18446744073709551616.0f) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

}  // namespace nalvoro
