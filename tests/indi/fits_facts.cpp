// Prints what the INDI tests check in a FITS image: its size and depth, the keywords asked for, how
// many stars stand out of the sky and where the brightest one is.
//   fits_facts [--mono] FILE [KEYWORD...]
// Output, one fact a line: NAXIS1=, NAXIS2=, BITPIX=, KEYWORD=value (or KEYWORD missing), STARS=,
// BRIGHTEST=x y (centroid, pixels from the first sample of the first row). A colour mosaic (a BAYERPAT
// keyword) is searched as 2 x 2 blocks, so that the filters' different levels do not look like stars,
// and the brightest star's colour is decoded with the pattern: COLOUR=R, G or B, the filter whose
// pixels around it stand most above their sky; FWHM=, the brightest star's width in pixels from its light
// over its peak. --mono searches pixel by pixel whatever the header says.
#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Image {
    long width = 0, height = 0;
    std::vector<double> samples;
    double at(long x, long y) const { return samples[static_cast<size_t>(y * width + x)]; }
};

// Sky level and noise from the median and the median absolute deviation of a sample of pixels.
void skyStatistics(const Image& image, double& level, double& noise) {
    std::vector<double> sample;
    for (size_t i = 0; i < image.samples.size(); i += 7) sample.push_back(image.samples[i]);
    std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
    level = sample[sample.size() / 2];
    for (double& v : sample) v = std::fabs(v - level);
    std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
    noise = std::max(1.4826 * sample[sample.size() / 2], 1.0);
}

// A star: a local maximum well above the sky whose neighbours are lit too (a hot pixel stands alone).
bool isStar(const Image& image, long x, long y, double threshold, double lit) {
    const double peak = image.at(x, y);
    if (peak < threshold) return false;
    int litNeighbours = 0;
    for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const double v = image.at(x + dx, y + dy);
            if (v > peak || (v == peak && (dy < 0 || (dy == 0 && dx < 0)))) return false;
            litNeighbours += v > lit;
        }
    return litNeighbours >= 3;
}

// The sky-subtracted light within 6 pixels of a peak, with its first moments.
struct Light {
    double sum = 0, sumX = 0, sumY = 0;
};
Light lightAround(const Image& image, long peakX, long peakY, double level) {
    Light light;
    for (long y = std::max(0L, peakY - 6); y <= std::min(image.height - 1, peakY + 6); ++y)
        for (long x = std::max(0L, peakX - 6); x <= std::min(image.width - 1, peakX + 6); ++x) {
            const double value = std::max(0.0, image.at(x, y) - level);
            light.sum += value;
            light.sumX += value * x;
            light.sumY += value * y;
        }
    return light;
}

// The filter of the mosaic's pixels whose light around (x, y) stands most above their own sky level.
char starColour(const Image& image, const char* pattern, long x, long y) {
    const std::string filters = "RGB";
    double excess[3] = {0, 0, 0};
    for (size_t f = 0; f < filters.size(); ++f) {
        std::vector<double> sky, star;
        for (long py = 0; py < image.height; ++py)
            for (long px = 0; px < image.width; ++px) {
                if (pattern[(px & 1) + 2 * (py & 1)] != filters[f]) continue;
                const bool near = std::labs(px - x) <= 4 && std::labs(py - y) <= 4;
                if (near)
                    star.push_back(image.at(px, py));
                else if ((px + py) % 7 == 0)
                    sky.push_back(image.at(px, py));
            }
        if (sky.empty() || star.empty()) continue;
        std::nth_element(sky.begin(), sky.begin() + sky.size() / 2, sky.end());
        double sum = 0;
        for (double v : star) sum += v - sky[sky.size() / 2];
        excess[f] = sum / star.size();
    }
    return filters[static_cast<size_t>(std::max_element(excess, excess + 3) - excess)];
}

Image binTwoByTwo(const Image& image) {
    Image binned{image.width / 2, image.height / 2, {}};
    binned.samples.resize(static_cast<size_t>(binned.width * binned.height));
    for (long y = 0; y < binned.height; ++y)
        for (long x = 0; x < binned.width; ++x)
            binned.samples[static_cast<size_t>(y * binned.width + x)] =
                image.at(2 * x, 2 * y) + image.at(2 * x + 1, 2 * y) + image.at(2 * x, 2 * y + 1) +
                image.at(2 * x + 1, 2 * y + 1);
    return binned;
}

// The width of the star at (x, y), pixels: the FWHM of the Gaussian with its light over its peak
// (light = 2 pi sigma^2 peak), summed over 25 pixels around it above the sky. A measure that grows
// with the star's size whatever its profile, for sweeps through focus.
double starWidth(const Image& image, long cx, long cy, double level) {
    constexpr long radius = 25;
    double light = 0, peak = 0;
    for (long y = std::max(0L, cy - radius); y <= std::min(image.height - 1, cy + radius); ++y)
        for (long x = std::max(0L, cx - radius); x <= std::min(image.width - 1, cx + radius); ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
            const double above = image.at(x, y) - level;
            light += above;
            peak = std::max(peak, above);
        }
    if (!(peak > 0) || !(light > 0)) return 0;
    return 2.3548 * std::sqrt(light / (2 * 3.14159265358979 * peak));
}

}  // namespace

int main(int argc, char** argv) {
    const bool mono = argc > 1 && std::strcmp(argv[1], "--mono") == 0;
    if (mono) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: fits_facts [--mono] FILE [KEYWORD...]\n");
        return 2;
    }
    fitsfile* fits = nullptr;
    int status = 0, bitpix = 0, axes = 0;
    long size[2] = {0, 0};
    if (fits_open_image(&fits, argv[1], READONLY, &status) ||
        fits_get_img_param(fits, 2, &bitpix, &axes, size, &status)) {
        fits_report_error(stderr, status);
        return 2;
    }
    std::printf("NAXIS1=%ld\nNAXIS2=%ld\nBITPIX=%d\n", size[0], size[1], bitpix);
    for (int i = 2; i < argc; ++i) {
        char value[FLEN_VALUE], comment[FLEN_COMMENT];
        int keyStatus = 0;
        if (fits_read_keyword(fits, argv[i], value, comment, &keyStatus) == 0) {
            char text[FLEN_VALUE];
            int textStatus = 0;
            if (value[0] == '\'' && fits_read_key_str(fits, argv[i], text, comment, &textStatus) == 0)
                std::printf("%s=%s\n", argv[i], text);
            else
                std::printf("%s=%s\n", argv[i], value);
        } else {
            std::printf("%s missing\n", argv[i]);
        }
    }

    Image image{size[0], size[1], {}};
    image.samples.resize(static_cast<size_t>(size[0] * size[1]));
    int anyNull = 0;
    if (axes != 2 || fits_read_img(fits, TDOUBLE, 1, static_cast<LONGLONG>(image.samples.size()), nullptr,
                                   image.samples.data(), &anyNull, &status)) {
        fits_report_error(stderr, status);
        return 2;
    }
    char pattern[FLEN_VALUE];
    int patternStatus = 0;
    const bool mosaic = !mono && fits_read_key_str(fits, "BAYERPAT", pattern, nullptr, &patternStatus) == 0;
    fits_close_file(fits, &status);
    const double scale = mosaic ? 2.0 : 1.0;
    const Image raw = image;
    if (mosaic) image = binTwoByTwo(image);

    double level = 0, noise = 0;
    skyStatistics(image, level, noise);
    const double threshold = level + 10 * noise, lit = level + 3 * noise;
    int stars = 0;
    Light brightest;
    for (long y = 1; y + 1 < image.height; ++y)
        for (long x = 1; x + 1 < image.width; ++x)
            if (isStar(image, x, y, threshold, lit)) {
                ++stars;
                // Saturated stars share their peak value: the brightest is the one with most light.
                const Light light = lightAround(image, x, y, level);
                if (light.sum > brightest.sum) brightest = light;
            }
    std::printf("STARS=%d\n", stars);
    if (brightest.sum > 0) {
        const double sum = brightest.sum, sumX = brightest.sumX, sumY = brightest.sumY;
        // A block's centre lies half a block from its first pixel.
        const double offset = mosaic ? 0.5 : 0.0;
        const double x = (sumX / sum + offset) * scale, y = (sumY / sum + offset) * scale;
        std::printf("BRIGHTEST=%.2f %.2f\n", x, y);
        if (mosaic && std::strlen(pattern) == 4)
            std::printf("COLOUR=%c\n", starColour(raw, pattern, std::lround(x), std::lround(y)));
        std::printf("FWHM=%.2f\n", starWidth(image, std::lround(x / scale), std::lround(y / scale), level) * scale);
    }
    return 0;
}
