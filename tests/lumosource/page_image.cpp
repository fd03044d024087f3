/*
 * Saves a window's client area as an RGB PNG, with zlib doing the compression and the checksums.
 * saveWindowPng repaints the window and copies it into a 32-bit bitmap whose memory writePng reads
 * directly. writePng reorders and packs the pixels, then assembles the complete file in memory
 * before it opens the output. Failures come back as false, without telling which step failed.
 */
#include "page_image.h"

#include <stdint.h>
#include <stdio.h>
#include <zlib.h>

#include <vector>

namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    // PNG stores integers with the highest byte first: 640 is 0x280 and becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is marked after
    // the length is written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    appendBigEndian(out, static_cast<uint32_t>(crc));
}

// 8-bit RGB PNG of top-down BGRX pixels.
bool writePng(const std::string& path, int width, int height, const uint8_t* bgrx) {
    std::vector<uint8_t> raw;
    // Each row takes one filter byte and 3 bytes a pixel, so a 2 x 2 picture needs 2 * (1 + 6) =
    // 14 bytes.
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        const uint8_t* row = bgrx + static_cast<size_t>(y) * 4 * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            // Blue comes first in memory and PNG wants red first, so the bytes are taken
            // backwards; the fourth is dropped.
            raw.push_back(row[4 * x + 2]);
            raw.push_back(row[4 * x + 1]);
            raw.push_back(row[4 * x]);
        }
    }
    // The worst-case size for compress2, which replaces it with the size really used; the buffer
    // is then cut to that.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    appendBigEndian(header, static_cast<uint32_t>(width));
    appendBigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits per sample, RGB, deflate, no filter, no interlace
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(file, "IHDR", header);
    appendChunk(file, "IDAT", packed);
    appendChunk(file, "IEND", {});

    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first in the test so that the file is closed even after a short write. It also
    // flushes, so its failure counts as a failed save.
    return fclose(out) == 0 && written;
}

}  // namespace

bool saveWindowPng(HWND window, const std::string& path) {
    RECT client;
    if (!GetClientRect(window, &client)) return false;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // A minimized window, for example, has an empty client area and gives no picture.
    if (width <= 0 || height <= 0) return false;
    // Everything painted before the copy.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // At 4 bytes a pixel, rows need no padding, which writePng relies on when it steps by 4 *
    // width.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetDC(window);
    HBITMAP picture = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(windowDc);
    bool saved = false;
    if (picture && memory) {
        HGDIOBJ previous = SelectObject(memory, picture);
        if (BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY)) {
            // GDI may batch its calls, so the copy must be finished before the bitmap's memory is
            // read directly.
            GdiFlush();
            saved = writePng(path, width, height, static_cast<const uint8_t*>(bits));
        }
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memory, previous);
    }
    if (memory) DeleteDC(memory);
    if (picture) DeleteObject(picture);
    ReleaseDC(window, windowDc);
    return saved;
}
