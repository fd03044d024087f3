// Random deviates of the sky's noise, cheap enough for every sample of every frame: 32-bit words
// from eight interleaved xoshiro128** streams filled a block at a time (a loop the compiler runs
// on vector registers), standard normal deviates from them by the ziggurat method (a table look-up,
// a multiply and a compare for 99 % of them; exact rejection for the rest), and Poisson deviates
// of small means by inversion with a tabled exp. Not for cryptography: only the statistics count.
#pragma once

#include <cstdint>
#include <vector>

namespace simsky {

// SplitMix64: a seed spread into well-mixed words (the fixed field, the streams' first states).
struct SplitMix {
    uint64_t state;
    uint64_t next();
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

class Noise {
public:
    // The largest mean poissons() takes.
    static constexpr double poissonMeanLimit = 32;

    // Starts the streams from seed; the same seed gives the same deviates.
    void seed(uint64_t seed);
    // count independent standard normal deviates (mean 0, variance 1).
    void normals(float* out, int count);
    // One standard normal deviate.
    float normal();
    // A uniform deviate in [0, 1), 53 bits.
    double uniform();
    // Poisson deviates of the means below limit (at most poissonMeanLimit) into out, the others'
    // elements left as they are; a mean of 0 or less gives 0.
    void poissons(const float* means, float* out, int count, float limit);

private:
    static constexpr int lanes = 8;
    uint64_t next64();
    float normalBeyondFastPath(uint32_t bits);
    void fill(uint32_t* out, int blocks);

    uint32_t lane_[4][lanes] = {};  // xoshiro128** states, one column per stream
    uint64_t single_[4] = {1, 2, 3, 4};  // xoshiro256** for single deviates and rejections
    std::vector<uint32_t> words_;  // a row's random words
};

}  // namespace simsky
