// The per-hop chain of nalvoro-denoise-file, in one place so that it can follow the worker's
// chain as that grows. Today the chain is the denoiser alone, so both modes do the same.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "denoiser/denoiser.h"

namespace nalvoro {

struct HopChain {
    Denoiser denoiser;
    // Run denoise_hop alone, whatever else the chain does.
    bool denoise_only = false;
};

// Turns one 48 kHz mono hop into the chain's output. When denoising fails the hop goes on
// undenoised, as in the worker, and the denoiser's text comes back for the caller to report.
std::optional<std::string> process_hop(HopChain& chain, std::span<const float, kHopSize> in,
                                       std::span<float, kHopSize> out);

}  // namespace nalvoro
