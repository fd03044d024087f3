#include "noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace simsky {
namespace {

constexpr uint64_t rotl64(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// The ziggurat of the standard normal density f(x) = exp(-x^2 / 2) in 256 layers of equal area v,
// the base layer holding the tail beyond r (Marsaglia and Tsang, 2000). A random word gives the
// layer (bits 0-7), the sign (bit 8) and a 23-bit magnitude u; x = u w[layer] stands inside the
// density without a test when u < k[layer], for 99.3 % of the words.
constexpr int layers = 256;
constexpr int magnitudeShift = 9;
constexpr double tailStart = 3.6541528853610088;  // r
constexpr double layerArea = 4.92867323399e-3;    // v
constexpr double magnitudeScale = 8388608.0;      // 2^23

struct Ziggurat {
    std::array<uint32_t, layers> k{};
    std::array<float, 2 * layers> w{};  // w[layer] and, from 256 on, -w[layer]: bit 8 picks the sign
    std::array<double, layers> f{};     // density at each layer's right edge
};

const Ziggurat& ziggurat() {
    static const Ziggurat table = [] {
        Ziggurat z;
        // x[i]: right edge of layer i; layer 0 is the base strip of width q = v / f(r) and the tail.
        std::array<double, layers> x{};
        x[layers - 1] = tailStart;
        for (int i = layers - 2; i >= 1; --i)
            x[i] = std::sqrt(-2.0 * std::log(layerArea / x[i + 1] + std::exp(-0.5 * x[i + 1] * x[i + 1])));
        const double base = layerArea / std::exp(-0.5 * tailStart * tailStart);
        z.k[0] = static_cast<uint32_t>(tailStart / base * magnitudeScale);
        z.k[1] = 0;  // the top layer is all wedge
        for (int i = 2; i < layers; ++i) z.k[i] = static_cast<uint32_t>(x[i - 1] / x[i] * magnitudeScale);
        for (int i = 0; i < layers; ++i) {
            const double width = (i == 0 ? base : x[i]) / magnitudeScale;
            z.w[i] = static_cast<float>(width);
            z.w[i + layers] = static_cast<float>(-width);
            z.f[i] = i == 0 ? 1.0 : std::exp(-0.5 * x[i] * x[i]);
        }
        return z;
    }();
    return table;
}

float fastNormal(const Ziggurat& z, uint32_t bits) {
    return static_cast<float>(static_cast<int32_t>(bits >> magnitudeShift)) * z.w[bits & (2 * layers - 1)];
}
bool onFastPath(const Ziggurat& z, uint32_t bits) { return (bits >> magnitudeShift) < z.k[bits & (layers - 1)]; }

// exp(-m) for 0 <= m <= poissonMeanLimit: a table at steps of 1/16 times seven terms of the
// series for the rest (relative error below 1e-14).
constexpr int expSteps = 16;
const std::array<double, static_cast<size_t>(Noise::poissonMeanLimit) * expSteps + 1>& expTable() {
    static const auto table = [] {
        std::array<double, static_cast<size_t>(Noise::poissonMeanLimit) * expSteps + 1> t{};
        for (size_t j = 0; j < t.size(); ++j) t[j] = std::exp(-static_cast<double>(j) / expSteps);
        return t;
    }();
    return table;
}

// exp(-r) for 0 <= r < 1 / expSteps.
double expSeries(double r) { return 1 - r * (1 - r / 2 * (1 - r / 3 * (1 - r / 4 * (1 - r / 5 * (1 - r / 6 * (1 - r / 7)))))); }

// The inversion's search stops here; beyond it the probabilities of means up to the limit vanish.
constexpr int poissonMaximum = 200;

const std::array<double, poissonMaximum + 1>& reciprocals() {
    static const auto table = [] {
        std::array<double, poissonMaximum + 1> t{};
        for (int k = 1; k <= poissonMaximum; ++k) t[static_cast<size_t>(k)] = 1.0 / k;
        return t;
    }();
    return table;
}

template <int head>
void poissonSearch(const float* means, float* out, int count, float limit, const uint32_t* words) {
    const auto& reciprocal = reciprocals();
    const auto& table = expTable();
    for (int i = 0; i < count; ++i) {
        if (!(means[i] < limit)) continue;
        const double m = std::max(static_cast<double>(means[i]), 0.0);
        const uint64_t bits = static_cast<uint64_t>(words[2 * i]) << 32 | words[2 * i + 1];
        const double u = static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
        const int j = static_cast<int>(m * expSteps);
        double p = table[static_cast<size_t>(j)] * expSeries(m - static_cast<double>(j) / expSteps), sum = p;
        int k = u > sum;
        for (int t = 1; t < head; ++t) p *= m * reciprocal[static_cast<size_t>(t)], sum += p, k += u > sum;
        if (k == head) {  // beyond the head: on as far as it takes
            p *= m * reciprocal[head], sum += p;
            while (u > sum && k < poissonMaximum) {
                ++k;
                p *= m * reciprocal[static_cast<size_t>(k)];
                sum += p;
            }
        }
        out[i] = static_cast<float>(k);
    }
}

}  // namespace

uint64_t SplitMix::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void Noise::seed(uint64_t seed) {
    SplitMix mix{seed};
    for (uint64_t& s : single_) s = mix.next();
    for (int l = 0; l < lanes; ++l)
        for (int j = 0; j < 4; j += 2) {
            const uint64_t v = mix.next();
            lane_[j][l] = static_cast<uint32_t>(v);
            lane_[j + 1][l] = static_cast<uint32_t>(v >> 32);
        }
    // Neither generator leaves a state of all zeros.
    if ((single_[0] | single_[1] | single_[2] | single_[3]) == 0) single_[0] = 1;
    for (int l = 0; l < lanes; ++l)
        if ((lane_[0][l] | lane_[1][l] | lane_[2][l] | lane_[3][l]) == 0) lane_[0][l] = 1;
}

// xoshiro256**.
uint64_t Noise::next64() {
    uint64_t* s = single_;
    const uint64_t result = rotl64(s[1] * 5, 7) * 9, t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl64(s[3], 45);
    return result;
}

double Noise::uniform() { return static_cast<double>(next64() >> 11) * (1.0 / 9007199254740992.0); }

// blocks x lanes words of the eight xoshiro128** streams, stream l giving words l, l + 8, ...:
// four streams to a vector register, two registers side by side (x 5 and x 9 as shifts and adds,
// which SSE2 has; it has no 32-bit vector multiply).
void Noise::fill(uint32_t* out, int blocks) {
    using Words = uint32_t __attribute__((vector_size(16)));
    constexpr int perVector = 4, vectors = lanes / perVector;
    Words s[4][vectors];
    std::memcpy(s, lane_, sizeof s);
    const auto rotl = [](Words x, int k) { return (x << k) | (x >> (32 - k)); };
    for (int b = 0; b < blocks; ++b)
        for (int v = 0; v < vectors; ++v) {
            const Words scrambled = rotl(s[1][v] + (s[1][v] << 2), 7);
            const Words result = scrambled + (scrambled << 3);
            std::memcpy(out + static_cast<size_t>(b) * lanes + v * perVector, &result, sizeof result);
            const Words t = s[1][v] << 9;
            s[2][v] ^= s[0][v];
            s[3][v] ^= s[1][v];
            s[1][v] ^= s[2][v];
            s[0][v] ^= s[3][v];
            s[2][v] ^= t;
            s[3][v] = rotl(s[3][v], 11);
        }
    std::memcpy(lane_, s, sizeof s);
}

// A word that fell outside its layer's inner rectangle: the tail beyond r from the base layer
// (Marsaglia's exponential rejection), the wedge by comparing with the density, else a new word.
float Noise::normalBeyondFastPath(uint32_t bits) {
    const Ziggurat& z = ziggurat();
    for (;;) {
        const int layer = static_cast<int>(bits & (layers - 1));
        const float sign = (bits & layers) ? -1.0f : 1.0f;
        if (layer == 0) {
            double x, y;
            do {
                x = -std::log(1.0 - uniform()) / tailStart;
                y = -std::log(1.0 - uniform());
            } while (y + y < x * x);
            return sign * static_cast<float>(tailStart + x);
        }
        const double x = std::abs(fastNormal(z, bits));
        if (z.f[layer] + uniform() * (z.f[layer - 1] - z.f[layer]) < std::exp(-0.5 * x * x))
            return sign * static_cast<float>(x);
        bits = static_cast<uint32_t>(next64() >> 32);
        if (onFastPath(z, bits)) return fastNormal(z, bits);
    }
}

float Noise::normal() {
    const uint32_t bits = static_cast<uint32_t>(next64() >> 32);
    const Ziggurat& z = ziggurat();
    return onFastPath(z, bits) ? fastNormal(z, bits) : normalBeyondFastPath(bits);
}

void Noise::normals(float* out, int count) {
    if (count <= 0) return;
    const int blocks = (count + lanes - 1) / lanes;
    if (words_.size() < static_cast<size_t>(blocks) * lanes) words_.resize(static_cast<size_t>(blocks) * lanes);
    fill(words_.data(), blocks);
    const Ziggurat& z = ziggurat();
    const uint32_t* words = words_.data();
    for (int i = 0; i < count; ++i)
        out[i] = onFastPath(z, words[i]) ? fastNormal(z, words[i]) : normalBeyondFastPath(words[i]);
}

// Inversion: the first k whose cumulative probability reaches a uniform deviate of 53 bits (two
// words). The first head terms are summed without a branch, and the loop's exit, which no predictor
// guesses, is left to the counts beyond them: 4 terms where every mean is below 2 electrons (the
// search rarely goes on), else 8.
void Noise::poissons(const float* means, float* out, int count, float limit) {
    if (count <= 0) return;
    const int blocks = (2 * count + lanes - 1) / lanes;
    if (words_.size() < static_cast<size_t>(blocks) * lanes) words_.resize(static_cast<size_t>(blocks) * lanes);
    fill(words_.data(), blocks);
    limit = std::min(limit, static_cast<float>(poissonMeanLimit));
    float largest = 0;
    for (int i = 0; i < count; ++i) largest = std::max(largest, means[i] < limit ? means[i] : 0.0f);
    if (largest < 2)
        poissonSearch<4>(means, out, count, limit, words_.data());
    else
        poissonSearch<8>(means, out, count, limit, words_.data());
}

}  // namespace simsky
