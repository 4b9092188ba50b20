// Random hits on the patches of a cage, the same for both sides of a bench.
#pragma once

#include <random>
#include <vector>

struct SdsBenchHit {
    unsigned int patch;
    float u, v;
};

inline std::vector<SdsBenchHit> sds_random_hits(const unsigned int& patches, const unsigned int& count,
                                                const unsigned int& seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<unsigned int> patch(0, patches - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<SdsBenchHit> out(count);
    for (SdsBenchHit& hit : out) hit = SdsBenchHit{patch(rng), unit(rng), unit(rng)};
    return out;
}
