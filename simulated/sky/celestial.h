// Directions on the sky as unit vectors, and the gnomonic (tangent-plane) projection a camera at the
// focus of a lens makes of them.
#pragma once

#include <cmath>

namespace simsky {

constexpr double degree = 3.14159265358979323846 / 180.0;

struct Vector3 {
    double x = 0, y = 0, z = 0;
};

inline double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Unit vector of right ascension ra and declination dec, degrees.
inline Vector3 unitVector(double ra, double dec) {
    const double a = ra * degree, d = dec * degree;
    return {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
}

// The tangent plane at a pointing: standard coordinates xi (towards east) and eta (towards north),
// radians on the plane one unit from the centre.
class TangentPlane {
public:
    TangentPlane(double ra, double dec)
        : centre_(unitVector(ra, dec)),
          east_{-std::sin(ra * degree), std::cos(ra * degree), 0},
          north_{-std::sin(dec * degree) * std::cos(ra * degree), -std::sin(dec * degree) * std::sin(ra * degree),
                 std::cos(dec * degree)} {}

    const Vector3& centre() const { return centre_; }

    // false for a direction 90 degrees or more from the centre.
    bool project(const Vector3& s, double& xi, double& eta) const {
        const double d = dot(s, centre_);
        if (d <= 1e-9) return false;
        xi = dot(s, east_) / d;
        eta = dot(s, north_) / d;
        return true;
    }

    // Right ascension and declination (degrees) of the point (xi, eta) of the plane.
    void deproject(double xi, double eta, double& ra, double& dec) const {
        const Vector3 p{centre_.x + xi * east_.x + eta * north_.x, centre_.y + xi * east_.y + eta * north_.y,
                        centre_.z + xi * east_.z + eta * north_.z};
        ra = std::atan2(p.y, p.x) / degree;
        if (ra < 0) ra += 360.0;
        dec = std::atan2(p.z, std::hypot(p.x, p.y)) / degree;
    }

private:
    Vector3 centre_, east_, north_;
};

}  // namespace simsky
