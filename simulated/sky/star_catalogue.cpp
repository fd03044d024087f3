/*
 * Searches a FITS file for the parts of a star tree and returns the stars within an angle of a
 * direction. A first pass over the headers fills a Layout with format flags and file offsets. The
 * reader refuses the file unless that layout is complete, and only then seeks to the offsets.
 * Coordinates and magnitudes are parallel arrays, so entry i of one belongs to entry i of the
 * other, and both are read in step, chunk by chunk. Every failure gives an empty list and an error
 * text.
 */
#include "star_catalogue.h"

#include "simbus.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace simsky {
namespace {

constexpr long fitsBlock = 2880;
constexpr int cardBytes = 80;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What a star tree file holds where.
struct Layout {
    bool littleEndian = false;  // of the tree's own extensions (the MAG_VT column is FITS, big-endian)
    // -1 here and in the offsets means not found.
    long stars = -1;            // KDT_NDAT
    bool u32 = false, threeDimensions = false;
    long rangeData = -1, starData = -1, magnitudeData = -1;  // file offsets of the extension data
};

// The value of a header card: the text of a quoted string, else what stands before the comment.
std::string cardValue(const char* card) {
    // The value starts after the 8-character key and the two characters "= ".
    std::string value(card + 10, card + cardBytes);
    value.erase(0, value.find_first_not_of(' '));
    if (!value.empty() && value[0] == '\'') {
        // Without a closing quote the rest of the card is kept.
        value = value.substr(1, value.find('\'', 1) - 1);
    } else if (const size_t slash = value.find('/'); slash != std::string::npos) {
        value.resize(slash);
    }
    // For an all-blank value find_last_not_of gives npos, and npos + 1 wraps to 0, so the string
    // becomes empty.
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

// Walks the headers of every extension and notes the extensions of the star tree.
bool readLayout(std::FILE* f, Layout& layout) {
    // Stays a multiple of 2880, because headers are read in whole blocks and data sizes are
    // rounded up to them.
    long at = 0;
    char block[fitsBlock];
    for (int extension = 0; extension < 200; ++extension) {
        long naxis1 = 0, naxis2 = 0, pcount = 0;
        // Starts empty for each extension, so a KDT_ card counts only after a TTYPE1 card naming
        // kdtree_header_stars in the same header.
        std::string ttype;
        bool end = false;
        while (!end) {
            // Running off the end of the file ends the search here, when an extension is absent.
            if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(block, 1, fitsBlock, f) != fitsBlock) return false;
            at += fitsBlock;
            for (int c = 0; c < fitsBlock / cardBytes && !end; ++c) {
                const char* card = block + c * cardBytes;
                const std::string key(card, std::find(card, card + 8, ' '));
                if (key == "END") {
                    end = true;
                    continue;
                }
                // Cards without a value, such as COMMENT, have no equals sign in this column.
                if (card[8] != '=') continue;
                const std::string value = cardValue(card);
                if (key == "NAXIS1")
                    naxis1 = std::atol(value.c_str());
                else if (key == "NAXIS2")
                    naxis2 = std::atol(value.c_str());
                else if (key == "PCOUNT")
                    pcount = std::atol(value.c_str());
                else if (key == "TTYPE1")
                    ttype = value;
                else if (key == "ENDIAN")
                    layout.littleEndian = value == "04:03:02:01";
                else if (key == "KDT_NDAT" && ttype == "kdtree_header_stars")
                    layout.stars = std::atol(value.c_str());
                else if (key == "KDT_DATA" && ttype == "kdtree_header_stars")
                    layout.u32 = value == "u32";
                else if (key == "KDT_NDIM" && ttype == "kdtree_header_stars")
                    layout.threeDimensions = value == "3";
            }
        }
        // A negative size could move the walk backwards; the caps hold naxis1 * naxis2 to 2^46,
        // which fits a 64-bit long.
        if (naxis1 < 0 || naxis2 < 0 || pcount < 0 || naxis1 > (1L << 20) || naxis2 > (1L << 26)) return false;
        // The header is consumed, so at is now the first byte of this extension's data.
        if (ttype == "kdtree_range_stars")
            layout.rangeData = at;
        else if (ttype == "kdtree_data_stars")
            layout.starData = at;
        else if (ttype == "MAG_VT")
            layout.magnitudeData = at;
        // Stops at the third offset, so the tree's header extension must come before the last of
        // them, else stars stays -1 and the caller refuses the file.
        if (layout.rangeData >= 0 && layout.starData >= 0 && layout.magnitudeData >= 0) return true;
        const long bytes = naxis1 * naxis2 + pcount;
        // Data are padded to whole blocks: 2881 bytes advance by 5760, 0 bytes by 0.
        at += (bytes + fitsBlock - 1) / fitsBlock * fitsBlock;
    }
    return false;
}

uint32_t fromLittleEndian(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

uint32_t fromBigEndian(const unsigned char* b) {
    return static_cast<uint32_t>(b[3]) | static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[0]) << 24;
}

// Collects the bytes from least to most significant, so the result does not depend on the host's
// byte order.
double doubleAt(const unsigned char* b, bool littleEndian) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(b[littleEndian ? i : 7 - i]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

std::string cataloguePath() {
    return simbus_star_catalogue();
}

// The dot product is compared directly with a cosine, so centre must be a unit vector.
std::vector<IndexStar> readStarsWithin(const std::string& path, const Vector3& centre, double radius,
                                           std::string& error) {
    std::vector<IndexStar> stars;
    // Only a regular file is read: a device such as /dev/zero or a FIFO would never end or never answer.
    std::error_code failure;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), failure)) {
        error = (std::filesystem::exists(std::filesystem::path(path), failure) ? path + " is not a regular file"
                                                                               : "cannot open " + path);
        return stars;
    }
    const File file(std::fopen(path.c_str(), "rb"));
    Layout layout;
    if (!file) {
        error = "cannot open " + path;
        return stars;
    }
    // The 12-byte stride below relies on three coordinates of 32 bits each.
    if (!readLayout(file.get(), layout) || !layout.u32 || !layout.threeDimensions || layout.stars <= 0) {
        error = path + " is not a star tree with 32-bit unit vectors and MAG_VT";
        return stars;
    }
    std::FILE* f = file.get();
    // The tree's data quantise each coordinate: value = minimum + stored / scale.
    unsigned char range[7 * 8];
    // Seven doubles: the three minima come first and the scale is the last, at byte 48.
    if (std::fseek(f, layout.rangeData, SEEK_SET) != 0 || std::fread(range, 1, sizeof range, f) != sizeof range) {
        error = "cannot read " + path;
        return stars;
    }
    const double minimum[3] = {doubleAt(range, layout.littleEndian), doubleAt(range + 8, layout.littleEndian),
                               doubleAt(range + 16, layout.littleEndian)};
    const double scale = doubleAt(range + 48, layout.littleEndian);
    // Written as a negation so that NaN is refused too.
    if (!(scale > 0)) {
        error = path + " has no valid coordinate range";
        return stars;
    }
    const double inverse = 1.0 / scale;
    // Beyond 180 degrees the cosine would rise again and shrink the circle, hence the clamp.
    const double cosRadius = std::cos(std::clamp(radius, 0.0, 180.0) * degree);
    const auto u32At = layout.littleEndian ? fromLittleEndian : fromBigEndian;

    constexpr long chunk = 65536;
    std::vector<unsigned char> points(static_cast<size_t>(chunk) * 12), magnitudes(static_cast<size_t>(chunk) * 4);
    for (long first = 0; first < layout.stars; first += chunk) {
        // The last chunk may be short: 100000 stars are read as 65536 and then 34464.
        const long count = std::min(chunk, layout.stars - first);
        const size_t pointBytes = static_cast<size_t>(count) * 12, magnitudeBytes = static_cast<size_t>(count) * 4;
        if (std::fseek(f, layout.starData + first * 12, SEEK_SET) != 0 ||
            std::fread(points.data(), 1, pointBytes, f) != pointBytes ||
            std::fseek(f, layout.magnitudeData + first * 4, SEEK_SET) != 0 ||
            std::fread(magnitudes.data(), 1, magnitudeBytes, f) != magnitudeBytes) {
            error = "cannot read " + path;
            // Drops the stars of earlier chunks, so an error never comes with a partial list.
            stars.clear();
            return stars;
        }
        for (long i = 0; i < count; ++i) {
            const unsigned char* p = points.data() + i * 12;
            const Vector3 s{minimum[0] + u32At(p) * inverse, minimum[1] + u32At(p + 4) * inverse,
                            minimum[2] + u32At(p + 8) * inverse};
            // A smaller cosine means a larger angle, so these stars lie outside the circle.
            if (dot(s, centre) < cosRadius) continue;
            const uint32_t bits = fromBigEndian(magnitudes.data() + i * 4);
            float magnitude;
            std::memcpy(&magnitude, &bits, sizeof magnitude);
            if (!std::isfinite(magnitude)) continue;
            // Quantised coordinates leave the vector off unit length by up to 1e-9.
            const double length = std::sqrt(dot(s, s));
            // The index counts skipped stars as well, so it remains the star's position in the
            // file.
            stars.push_back({{s.x / length, s.y / length, s.z / length}, magnitude, static_cast<unsigned>(first + i)});
        }
    }
    return stars;
}

}  // namespace simsky
