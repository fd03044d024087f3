/*
 * Turns a pointing into star positions in sensor pixels. stars() applies the guide shift to the
 * centre, calls select() only when the circle already read no longer covers the view, then
 * projects the kept stars afresh. The vector it returns by reference is refilled by the next call.
 */
#include "pointed_field.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "simbus.h"

namespace simsky {
namespace {

// Colour index between -0.2 and 1.6 from the star's place in the catalogue (which holds none).
float colourIndexOf(unsigned index) {
    // The product wraps modulo 2^32, so an index gets the same colour every time; index 0 gives
    // -0.2.
    uint32_t h = index * 2654435761u;
    h ^= h >> 15;
    return -0.2f + 1.8f * static_cast<float>(h & 0xFFFF) / 65535.0f;
}

void reportOnce(const std::string& error) {
    static std::once_flag reported;
    std::call_once(reported, [&] { std::fprintf(stderr, "simulated sky: %s\n", error.c_str()); });
}

}  // namespace

bool currentPointing(double& ra, double& dec) { return simbus_pointing(&ra, &dec) == 1; }

void PointedField::select(const Vector3& centre, double radius) {
    std::string error;
    selected_ = readStarsWithin(cataloguePath(), centre, radius, error);
    if (!error.empty()) reportOnce(error);
    // Recorded even after an error, so the catalogue is not read again until the view leaves this
    // circle.
    selectedCentre_ = centre;
    selectedRadius_ = radius;
}

const std::vector<FieldStar>& PointedField::stars(double ra, double dec, double pixelAngle, double shiftX,
                                                  double shiftY, double radiusPixels) {
    // The guide shift moves the pointing across the tangent plane of the pointing.
    double centreRa = ra, centreDec = dec;
    if (shiftX != 0 || shiftY != 0)
        TangentPlane(ra, dec).deproject(shiftX * pixelAngle, shiftY * pixelAngle, centreRa, centreDec);
    const TangentPlane plane(centreRa, centreDec);
    const double needed = std::min(std::atan(radiusPixels * pixelAngle) / degree, 80.0);
    // Rounding can push the dot product just past 1, where acos would give NaN and the test below
    // would never select.
    const double offset = std::acos(std::clamp(dot(plane.centre(), selectedCentre_), -1.0, 1.0)) / degree;
    // A view needing 4 degrees selects 5, so the centre can drift 1 degree before another read.
    if (selectedRadius_ < 0 || offset + needed > selectedRadius_)
        select(plane.centre(), std::min(needed * 1.2 + 0.2, 85.0));

    projected_.clear();
    for (const IndexStar& star : selected_) {
        double xi, eta;
        if (!plane.project(star.direction, xi, eta)) continue;
        const double x = -xi / pixelAngle, y = -eta / pixelAngle;
        if (x * x + y * y > radiusPixels * radiusPixels) continue;
        projected_.push_back({x, y, star.magnitude, colourIndexOf(star.index)});
    }
    return projected_;
}

}  // namespace simsky
