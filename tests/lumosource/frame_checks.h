// Checks of streamed frames against the camera: the frames LumoSource delivers compared with
// frames read straight from Kelvarin.
#pragma once

#include <windows.h>

#include <vector>

// Mean absolute difference of two 8-bit images of one size, optionally with b upside down.
double meanDifference(const BYTE* a, const BYTE* b, LONG width, LONG height, bool flipB = false);
// Standard deviation of an 8-bit image.
double spread(const BYTE* a, LONG width, LONG height);
// A frame read straight from Kelvarin at that size, for comparison (nothing may stream meanwhile).
std::vector<BYTE> directFrame(LONG width, LONG height);
// Whether image holds the sky as the camera sees it at that size: close to a frame read directly
// at that size, clearly closer than to that frame upside down, and not flat.
void expectSkyFrame(const BYTE* image, LONG width, LONG height, int line);
#define expect_sky_frame(image, width, height) expectSkyFrame(image, width, height, __LINE__)
