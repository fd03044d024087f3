/*
 * Builds the strings that the Video Format page puts in its lists and later compares with the
 * user's choice, so one format must give the same text every time.
 */
#include "format_texts.h"

#include <wchar.h>

std::wstring colourName(int32_t compression, int32_t bitCount) {
    if (compression == kFourccY800) return L"Y800";
    if (compression != 0) {
        // Any other FOURCC by its four characters.
        std::wstring code;
        // Lowest byte first, the order in which a FOURCC is stored: 0x32595559 gives "YUY2".
        for (int shift = 0; shift < 32; shift += 8) code += static_cast<wchar_t>((compression >> shift) & 0xFF);
        return code;
    }
    wchar_t text[32];
    swprintf(text, 32, L"RGB%d", static_cast<int>(bitCount));
    return text;
}

std::wstring resolutionText(const FormatRow& row) {
    wchar_t text[64];
    swprintf(text, 64, L"%d x %d @ %d FPS", static_cast<int>(row.frameWidth), static_cast<int>(row.frameHeight),
             static_cast<int>(row.framesPerSecond));
    return text;
}

std::wstring sizeText(int32_t width, int32_t height) {
    wchar_t text[48];
    swprintf(text, 48, L"%d x %d", static_cast<int>(width), static_cast<int>(height));
    return text;
}
