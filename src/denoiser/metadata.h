// The model's custom metadata entries that set up the denoiser's initial state: lists of 32-bit
// floats written as decimal text, separated by commas.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

struct OrtModelMetadata;

namespace nalvoro {

// The entry `key` of the model's custom metadata, parsed with parse_float_list. Fails with the
// runtime's message, with "model metadata {key} missing" when there is no such entry, or with
// parse_float_list's text. Call only after the runtime's API table is set up (a session exists).
std::expected<std::vector<float>, std::string> read_metadata_floats(
    const OrtModelMetadata* metadata, const char* key);

// Splits `text` at every comma (empty pieces count: "" is one empty piece, "1," ends in one),
// trims Unicode white space from each piece and parses it as a float: an optional sign, then
// digits with an optional decimal point and optional exponent, or "inf", "infinity", "nan" in any
// letter case; the nearest float is taken (beyond the range: infinity or zero). The first piece
// that does not parse fails the whole list with "model metadata {key}: {piece as written}".
std::expected<std::vector<float>, std::string> parse_float_list(std::string_view text,
                                                                std::string_view key);

// The state length a "state_size" value stands for: truncated toward zero, 0 for negative values
// and NaN, the largest integer for values beyond the range.
std::uint64_t state_size_from_value(float value);

}  // namespace nalvoro
