// Aperture photometry of one star in a frame of float samples (row after row, top row first).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace skyphotometry {

// A star's flux: the samples within radius (samples) of (x, y), each line less that line's own
// background, the clipped mean of its samples from radius + 2 to 3 radius + 2 away on either
// side. A mean is unbiased on 8-bit samples whose noise is about one step, where a mode (such as
// source-extractor's background) is off by up to a step, several percent of a faint star's flux
// over an aperture; a line's own background also takes out the offset a CMOS line carries as a
// whole. The error is the background noise over the aperture and in its background estimate.
struct Photometry {
    double flux = 0, error = 0;
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

inline Photometry apertureFlux(const float* image, long width, long height, double x, double y, double radius) {
    const double inner = radius + 2, outer = 3 * radius + 2;
    struct Line {
        std::vector<double> background;
        double sum = 0;
        int inside = 0;
    };
    std::vector<Line> lines;
    std::vector<double> deviations;  // from each line's median, for the clipping
    for (int row = static_cast<int>(std::ceil(y - radius)); row <= static_cast<int>(std::floor(y + radius)); ++row) {
        if (row < 0 || row >= height) continue;
        Line line;
        const float* samples = image + static_cast<std::size_t>(row) * width;
        for (int column = static_cast<int>(std::floor(x - outer)); column <= static_cast<int>(std::ceil(x + outer));
             ++column) {
            if (column < 0 || column >= width) continue;
            const double across = std::abs(column - x);
            if (std::hypot(column - x, row - y) <= radius) {
                line.sum += samples[column];
                ++line.inside;
            } else if (across >= inner && across <= outer) {
                line.background.push_back(samples[column]);
            }
        }
        if (line.inside == 0 || line.background.empty()) continue;
        const double middle = median(line.background);
        for (double v : line.background) deviations.push_back(std::abs(v - middle));
        lines.push_back(std::move(line));
    }
    // Clipped at five standard deviations (from the median deviation) and three steps, so that
    // samples quantised about as coarsely as their noise keep their neighbouring values: a
    // neighbour's light goes, the noise stays whole.
    const double clip = 5 * 1.4826 * median(deviations) + 3;
    Photometry result;
    double squares = 0, spread = 0;
    int residuals = 0;
    for (const Line& line : lines) {
        const double middle = median(line.background);
        double sum = 0;
        int count = 0;
        for (double v : line.background)
            if (std::abs(v - middle) <= clip) sum += v, ++count;
        const double mean = sum / count;
        for (double v : line.background)
            if (std::abs(v - middle) <= clip) squares += (v - mean) * (v - mean), ++residuals;
        result.flux += line.sum - line.inside * mean;
        spread += line.inside + static_cast<double>(line.inside) * line.inside / count;
    }
    const double variance = residuals > static_cast<int>(lines.size()) ? squares / (residuals - lines.size()) : 0;
    result.error = std::sqrt(variance * spread);
    return result;
}

}  // namespace skyphotometry
