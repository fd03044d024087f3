/*
 * Builds a complete PNG in memory and writes it to disk in one go, so the output file is opened
 * only once compression has succeeded. Pixel rows are gathered into one buffer, deflated by zlib,
 * then wrapped as chunks appended in order behind the signature.
 */
#include "png_writer.h"

#include <zlib.h>

#include <stdio.h>

#include <vector>

namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    // Highest byte first, as PNG requires: 640 (0x280) becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// One chunk: length, type, data and the CRC of type and data.
void appendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    // Taken after the length is appended, so the CRC leaves the length out.
    size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    appendBigEndian(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool writeGreyPng(const std::string& path, const uint8_t* pixels, int width, int height, int rowStride) {
    // Every row starts with filter type 0 (none).
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(width + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        // Stepping by rowStride but copying width bytes drops any padding at the row ends.
        const uint8_t* row = pixels + static_cast<size_t>(y) * rowStride;
        raw.insert(raw.end(), row, row + width);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    // packedSize goes in as the buffer's capacity and comes back as the compressed length, hence
    // the resize below.
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    appendBigEndian(header, static_cast<uint32_t>(width));
    appendBigEndian(header, static_cast<uint32_t>(height));
    const uint8_t depthAndType[] = {8, 0, 0, 0, 0};  // 8 bits, greyscale, deflate, no filter, no interlace
    header.insert(header.end(), depthAndType, depthAndType + 5);

    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> file(signature, signature + 8);
    appendChunk(file, "IHDR", header);
    appendChunk(file, "IDAT", packed);
    appendChunk(file, "IEND", {});

    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose runs first, so the file is closed even after a short write, and a failed final flush
    // also returns false.
    return fclose(out) == 0 && written;
}
