// Compares the stars source-extractor found in a frame of kelvarin_capture with the simulated
// sky's catalogue; prints one line per failed check and exits 1 when any failed.
//   check_sky FILE.fits FILE.cat SCALEX SCALEY [--centre X Y] [--min-stars N] [--snr S] [--positions]
//             [--flux REFERENCE.cat REFSCALEX REFSCALEY FACTOR] [--red]
// FILE.cat: source-extractor's ASCII catalogue of XWIN_IMAGE YWIN_IMAGE FLUX_APER FLUXERR_APER
// FLAGS, with an aperture of the same sky size in every mode. SCALEX, SCALEY: sensor pixels per
// sample of the frame's mode. --centre: where the reference star stands when the frame is a
// rectangle cut out of the whole frame.
//   --positions  every isolated catalogue star in the frame found with a signal-to-noise ratio of
//                100 or more lies within 0.1 sample of where the reference star's centre and the
//                scale put it (at least N of them); the bright ones are all found. Centres are
//                fitted with the sky's star profile integrated over the mode's samples.
//   --flux       each of those stars (and the reference star) carries FACTOR times its flux in
//                the reference catalogue (the model's full-size mode): 1 where the mode sums
//                pixels, 1/2 where it averages pairs; within 3 % and three times the noise
//   --red        the reference star, debayered with the frame's BAYERPAT, is red: red above
//                green above blue, and red at least twice blue
#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sky.h"

namespace {

int failures = 0;

void fail(const std::string& message) {
    std::printf("%s\n", message.c_str());
    ++failures;
}

struct Detection {
    double x, y;  // 0-based sample coordinates
    double flux, fluxError;
    int flags;
};

std::vector<Detection> readCatalogue(const std::string& path) {
    std::vector<Detection> detections;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Detection d{};
        if (fields >> d.x >> d.y >> d.flux >> d.fluxError >> d.flags) {
            d.x -= 1.0;  // source-extractor counts from 1
            d.y -= 1.0;
            detections.push_back(d);
        }
    }
    return detections;
}

const Detection* nearest(const std::vector<Detection>& detections, double x, double y, double within) {
    const Detection* best = nullptr;
    double bestDistance = within;
    for (const Detection& d : detections) {
        const double distance = std::hypot(d.x - x, d.y - y);
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = &d;
        }
    }
    return best;
}

struct Frame {
    long width = 0, height = 0;
    double saturation = 0;  // samples at or above it are clipped
    std::string bayerPattern;
    std::vector<float> samples;
};

Frame readFits(const std::string& path, bool withSamples) {
    Frame frame;
    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_open_diskfile(&fits, path.c_str(), READONLY, &status)) {
        fail(path + ": cannot open");
        return frame;
    }
    int bitpix = 0, axes = 0;
    long size[2] = {0, 0};
    fits_get_img_param(fits, 2, &bitpix, &axes, size, &status);
    frame.width = size[0];
    frame.height = size[1];
    frame.saturation = bitpix == 8 ? 250 : 65000;
    char value[FLEN_VALUE] = {};
    int keyStatus = 0;
    if (!fits_read_key(fits, TSTRING, "BAYERPAT", value, nullptr, &keyStatus)) frame.bayerPattern = value;
    if (withSamples) {
        frame.samples.resize(static_cast<std::size_t>(frame.width * frame.height));
        int anyNull = 0;
        fits_read_img(fits, TFLOAT, 1, static_cast<LONGLONG>(frame.samples.size()), nullptr, frame.samples.data(),
                      &anyNull, &status);
    }
    if (status) fail(path + ": cannot read the image");
    status = 0;
    fits_close_file(fits, &status);
    return frame;
}

// OpenCV names its Bayer codes after the second row's second and third samples.
int bayerCode(const std::string& pattern) {
    if (pattern == "RGGB") return cv::COLOR_BayerBG2BGR;
    if (pattern == "GRBG") return cv::COLOR_BayerGB2BGR;
    if (pattern == "GBRG") return cv::COLOR_BayerGR2BGR;
    if (pattern == "BGGR") return cv::COLOR_BayerRG2BGR;
    return -1;
}

// Background-subtracted blue, green and red light within radius of (x, y) after debayering.
std::array<double, 3> starColour(const Frame& frame, double x, double y, int radius) {
    cv::Mat mosaic(static_cast<int>(frame.height), static_cast<int>(frame.width), CV_32FC1,
                   const_cast<float*>(frame.samples.data()));
    cv::Mat mosaic16, colour;
    mosaic.convertTo(mosaic16, CV_16U);
    cv::cvtColor(mosaic16, colour, bayerCode(frame.bayerPattern));
    std::array<std::vector<double>, 3> ring;
    std::array<double, 3> sum{0, 0, 0};
    int inside = 0;
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    for (int row = cy - 2 * radius; row <= cy + 2 * radius; ++row) {
        for (int column = cx - 2 * radius; column <= cx + 2 * radius; ++column) {
            if (row < 0 || column < 0 || row >= colour.rows || column >= colour.cols) continue;
            const double r = std::hypot(row - cy, column - cx);
            const cv::Vec3w pixel = colour.at<cv::Vec3w>(row, column);
            if (r <= radius) {
                ++inside;
                for (int c = 0; c < 3; ++c) sum[c] += pixel[c];
            } else if (r >= 1.5 * radius) {
                for (int c = 0; c < 3; ++c) ring[c].push_back(pixel[c]);
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        std::nth_element(ring[c].begin(), ring[c].begin() + ring[c].size() / 2, ring[c].end());
        sum[c] -= inside * (ring[c].empty() ? 0.0 : ring[c][ring[c].size() / 2]);
    }
    return sum;
}

// The simulated sky's star profile, independent of the code under test: a Moffat profile of beta 3
// and alpha 3 sensor pixels. A sample of a mode of scale sx x sy integrates it over its area.
constexpr double moffatAlpha = 3.0;

double moffat(double dx, double dy) {
    const double q = 1.0 + (dx * dx + dy * dy) / (moffatAlpha * moffatAlpha);
    return 1.0 / (q * q * q);
}

// The centre of a star near (x, y), in samples: the integrated profile plus a flat background
// fitted to the unclipped samples within 10 sensor pixels, by least squares. A centroid of a star
// narrower than a sample leans towards the sample's centre; the fit does not.
std::pair<double, double> fittedCentre(const Frame& frame, double x, double y, double sx, double sy) {
    const int radiusX = static_cast<int>(std::ceil(10.0 / sx)), radiusY = static_cast<int>(std::ceil(10.0 / sy));
    const int steps = 4 * static_cast<int>(std::max(sx, sy));  // sub-samples per sample and axis
    const int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
    std::vector<std::pair<int, int>> samples;
    for (int row = y0 - radiusY; row <= y0 + radiusY; ++row)
        for (int column = x0 - radiusX; column <= x0 + radiusX; ++column)
            if (row >= 0 && column >= 0 && row < frame.height && column < frame.width &&
                frame.samples[static_cast<std::size_t>(row * frame.width + column)] < frame.saturation)
                samples.emplace_back(column, row);
    const auto residual = [&](double cx, double cy) {
        // Model m per sample; amplitude a and background b solve the linear least squares.
        double sm = 0, smm = 0, sd = 0, smd = 0, sdd = 0;
        const double n = static_cast<double>(samples.size());
        for (const auto& [column, row] : samples) {
            double m = 0;
            for (int j = 0; j < steps; ++j)
                for (int i = 0; i < steps; ++i)
                    m +=
                        moffat((column - cx - 0.5 + (i + 0.5) / steps) * sx, (row - cy - 0.5 + (j + 0.5) / steps) * sy);
            const double d = frame.samples[static_cast<std::size_t>(row * frame.width + column)];
            sm += m;
            smm += m * m;
            sd += d;
            smd += m * d;
            sdd += d * d;
        }
        const double det = n * smm - sm * sm;
        if (det <= 0) return sdd;
        const double a = (n * smd - sm * sd) / det, b = (sd - a * sm) / n;
        return sdd - a * smd - b * sd;  // the sum of squared residuals at the optimum
    };
    double bestX = x, bestY = y;
    for (double step : {0.1, 0.02, 0.004}) {
        double best = residual(bestX, bestY);
        const double startX = bestX, startY = bestY;
        for (int j = -5; j <= 5; ++j)
            for (int i = -5; i <= 5; ++i) {
                const double value = residual(startX + i * step, startY + j * step);
                if (value < best) {
                    best = value;
                    bestX = startX + i * step;
                    bestY = startY + j * step;
                }
            }
    }
    return {bestX, bestY};
}

// Catalogue stars free of neighbours within the aperture that lie inside the frame; those found
// with a signal-to-noise ratio of 100 (or --snr) or more are measured.
constexpr double brightFraction = 1.0 / 300.0;  // of the reference star's flux
constexpr double isolationRadius = 16.0;        // sensor pixels
constexpr double neighbourFraction = 0.01;

bool isolated(const std::vector<simsky::CatalogueStar>& catalogue, const simsky::CatalogueStar& star) {
    for (const simsky::CatalogueStar& other : catalogue) {
        if (&other == &star) continue;
        if (std::hypot(other.x - star.x, other.y - star.y) < isolationRadius &&
            other.flux > neighbourFraction * star.flux)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: check_sky FILE.fits FILE.cat SCALEX SCALEY [checks]\n");
        return 2;
    }
    const std::string fitsPath = argv[1];
    const std::vector<Detection> detections = readCatalogue(argv[2]);
    const double scaleX = std::atof(argv[3]), scaleY = std::atof(argv[4]);
    int minStars = 0;
    double measuredSignalToNoise = 100;  // centres to about 0.02 sample
    bool positions = false, red = false;
    std::optional<std::string> referencePath;
    double referenceScaleX = 1, referenceScaleY = 1, factor = 1;
    std::optional<std::pair<double, double>> expectedCentre;
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--min-stars" && i + 1 < argc) {
            minStars = std::atoi(argv[++i]);
        } else if (option == "--snr" && i + 1 < argc) {
            measuredSignalToNoise = std::atof(argv[++i]);
        } else if (option == "--positions") {
            positions = true;
        } else if (option == "--flux" && i + 4 < argc) {
            referencePath = argv[++i];
            referenceScaleX = std::atof(argv[++i]);
            referenceScaleY = std::atof(argv[++i]);
            factor = std::atof(argv[++i]);
        } else if (option == "--centre" && i + 2 < argc) {
            const double x = std::atof(argv[++i]);
            expectedCentre = {x, std::atof(argv[++i])};
        } else if (option == "--red") {
            red = true;
        } else {
            std::fprintf(stderr, "unknown check %s\n", option.c_str());
            return 2;
        }
    }

    const Frame frame = readFits(fitsPath, red || positions);
    if (failures) return 1;
    const auto& catalogue = simsky::starCatalogue();
    const simsky::CatalogueStar& reference = catalogue.front();

    // The reference star stands at the centre of every whole frame (sample width / 2, height / 2).
    const auto [centreX, centreY] =
        expectedCentre.value_or(std::pair<double, double>{frame.width / 2, frame.height / 2});
    const Detection* centre = nearest(detections, centreX, centreY, 3.0);
    if (!centre) {
        fail(fitsPath + ": no star found within 3 samples of (" + std::to_string(centreX) + ", " +
             std::to_string(centreY) + ")");
        return 1;
    }
    // A saturated reference star still marks the centre; its flux is not measured.
    const bool centreSaturated = (centre->flags & 4) != 0;

    std::vector<Detection> referenceDetections;
    const Detection* referenceCentre = nullptr;
    if (referencePath) {
        referenceDetections = readCatalogue(*referencePath);
        const auto& d = referenceDetections;
        for (const Detection& candidate : d)
            if (!referenceCentre || candidate.flux > referenceCentre->flux) referenceCentre = &candidate;
        if (!referenceCentre) fail(*referencePath + ": no stars");
    }
    const auto checkFlux = [&](const std::string& what, const Detection& here, double skyX, double skyY) {
        if (!referenceCentre) return;
        const Detection* there = nearest(referenceDetections, referenceCentre->x + skyX / referenceScaleX,
                                         referenceCentre->y + skyY / referenceScaleY, 0.5);
        if (!there) return fail(fitsPath + ": " + what + " is not in the reference frame");
        const double expected = factor * there->flux;
        const double tolerance =
            0.03 * std::abs(expected) + 3.0 * std::hypot(here.fluxError, factor * there->fluxError);
        if (std::abs(here.flux - expected) > tolerance) {
            char text[256];
            std::snprintf(text, sizeof text, "%s: flux %.1f, expected %.1f (%.4g x %.1f) +- %.1f", what.c_str(),
                          here.flux, expected, factor, there->flux, tolerance);
            fail(fitsPath + ": " + text);
        }
    };
    if (!centreSaturated) checkFlux("the reference star", *centre, 0, 0);

    int checked = 0;
    double worst = 0;
    // Centres fitted with the star profile (the reference star's without its clipped samples).
    const auto [refX, refY] =
        positions ? fittedCentre(frame, centre->x, centre->y, scaleX, scaleY) : std::pair{centre->x, centre->y};
    if (positions || referencePath) {
        const double margin = isolationRadius / std::min(scaleX, scaleY) + 2;
        for (const simsky::CatalogueStar& star : catalogue) {
            if (&star == &reference || star.flux < brightFraction * reference.flux) continue;
            const double dx = (star.x - reference.x) / scaleX, dy = (star.y - reference.y) / scaleY;
            const double x = refX + dx, y = refY + dy;
            if (x < margin || y < margin || x > frame.width - 1 - margin || y > frame.height - 1 - margin) continue;
            if (!isolated(catalogue, star)) continue;
            char name[96];
            std::snprintf(name, sizeof name, "the star at sky (%.2f, %.2f)", star.x, star.y);
            const Detection* found = nearest(detections, x, y, 2.0);
            if (!found) {
                // A star of a tenth of the reference star's light stands far above any noise.
                if (star.flux >= reference.flux / 10)
                    fail(fitsPath + ": " + name + " is not found near (" + std::to_string(x) + ", " +
                         std::to_string(y) + ")");
                continue;
            }
            // Saturated stars have no measured centre or flux; faint ones too noisy a centre.
            if ((found->flags & 4) || found->flux < measuredSignalToNoise * found->fluxError) continue;
            ++checked;
            if (positions) {
                const auto [foundX, foundY] = fittedCentre(frame, found->x, found->y, scaleX, scaleY);
                const double error = std::hypot(foundX - x, foundY - y);
                worst = std::max(worst, error);
                if (error > 0.1) {
                    char text[160];
                    std::snprintf(text, sizeof text, "%s found at (%.3f, %.3f), expected (%.3f, %.3f)", name, foundX,
                                  foundY, x, y);
                    fail(fitsPath + ": " + text);
                }
            }
            checkFlux(name, *found, star.x - reference.x, star.y - reference.y);
        }
        if (checked < minStars)
            fail(fitsPath + ": " + std::to_string(checked) + " bright isolated stars, expected at least " +
                 std::to_string(minStars));
    }

    if (red) {
        if (bayerCode(frame.bayerPattern) < 0) {
            fail(fitsPath + ": BAYERPAT '" + frame.bayerPattern + "' is not a mosaic");
        } else {
            const auto [blue, green, redLight] = starColour(frame, centre->x, centre->y, 6);
            std::printf("%s: the reference star debayered as %s: red %.0f, green %.0f, blue %.0f\n", fitsPath.c_str(),
                        frame.bayerPattern.c_str(), redLight, green, blue);
            if (!(redLight > green && green > blue && redLight > 2 * blue)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "the reference star debayered as %s is not red: red %.0f, green %.0f, blue %.0f",
                              frame.bayerPattern.c_str(), redLight, green, blue);
                fail(fitsPath + ": " + text);
            }
        }
    }
    std::printf("%s: %d stars checked, worst position error %.3f samples\n", fitsPath.c_str(), checked, worst);
    return failures == 0 ? 0 : 1;
}
