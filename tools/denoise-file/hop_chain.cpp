#include "hop_chain.h"

#include <algorithm>

namespace nalvoro {

std::optional<std::string> process_hop(HopChain& chain, std::span<const float, kHopSize> in,
                                       std::span<float, kHopSize> out) {
    if (auto denoised = denoise_hop(chain.denoiser, in, out); !denoised) {
        std::copy(in.begin(), in.end(), out.begin());
        return std::move(denoised.error());
    }
    return std::nullopt;
}

}  // namespace nalvoro
