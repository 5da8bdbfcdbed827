#pragma once

#include <vector>

#include "engine/sample_ring.h"

namespace nalvoro {

// Everything the consumer holds right now, in order.
inline std::vector<float> drain(SampleConsumer& consumer) {
    std::vector<float> out(consumer.queued());
    out.resize(consumer.take(out));
    return out;
}

}  // namespace nalvoro
