// The catalogue stars a simulated camera sees where the mount points: projected gnomonically at the
// pointing, north up and east left (x grows to the west, y to the south), in sensor pixels from the
// centre of the field. Stars are selected from the catalogue once per pointing, with a margin that
// guiding and larger frames use before the next selection.
#pragma once

#include <string>
#include <vector>

#include "star_catalogue.h"

namespace simsky {

// The pointing of the process (the simulated bus's), J2000 degrees; false when there is none.
bool currentPointing(double& ra, double& dec);

struct FieldStar {
    double x, y;      // sensor pixels from the field centre
    float magnitude;  // Tycho V
    float bv;         // colour index the simulation gives the star
};

class PointedField {
public:
    // Stars within radiusPixels of the field centre for a pointing (ra, dec) moved by the guide
    // shift (sensor pixels, as the synthetic field moves: +y north, +x east), with pixels of
    // pixelAngle radians.
    const std::vector<FieldStar>& stars(double ra, double dec, double pixelAngle, double shiftX, double shiftY,
                                        double radiusPixels);

private:
    void select(const Vector3& centre, double radius);

    std::vector<IndexStar> selected_;
    Vector3 selectedCentre_{};
    double selectedRadius_ = -1;  // degrees; none selected yet
    std::vector<FieldStar> projected_;
};

}  // namespace simsky
