// The frame goes out column after column (x outermost, y fastest), as the protocol orders its
// arrays and as the frame holds its samples, a piece at a time: the whole body is never built.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "api.h"

namespace kelvarin_alpaca {
namespace {

// An upper bound for the binary stream's pieces of samples, but only a threshold for the JSON
// stream, which checks it between columns and so can go over it by up to one column of text.
constexpr std::size_t pieceBytes = 256 * 1024;

// Shifting keeps the output the same on hosts of either byte order: 44 becomes the bytes 2c 00 00
// 00.
void putLittleEndian(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The 44-byte header: version 1, error, transaction ids, data start, element types, rank, sizes.
std::string header(int32_t error, uint32_t client, uint32_t server, uint32_t transmitted, uint32_t width, uint32_t height) {
    std::string h;
    constexpr uint32_t int32Element = 2;
    // Eleven fields of four bytes make the 44 that the fifth field gives as the data start; a
    // field added or removed has to change that number too.
    for (const uint32_t field : {1u, static_cast<uint32_t>(error), client, server, 44u, int32Element, transmitted,
                                 2u, width, height, 0u})
        putLittleEndian(h, field);
    return h;
}

// The header, then the samples as the frame holds them (already in the protocol's order): the
// pieces are the frame's own bytes, never copied.
class ImageBytesStream : public BodyStream {
public:
    ImageBytesStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server)
        : image_(std::move(image)) {
        constexpr uint32_t byteElement = 6, uint16Element = 8;
        // The constructor's image has been moved from by now, so the facts are read through
        // image_.
        header_ = header(0, client, server, image_->bits == 16 ? uint16Element : byteElement,
                         static_cast<uint32_t>(image_->width), static_cast<uint32_t>(image_->height));
    }

    // Has to equal the bytes next() hands out, since the server announces it up front: 10 x 10
    // samples of 16 bits give 44 + 200 = 244.
    std::size_t length() const override { return header_.size() + image_->samples.size(); }

    // Each piece is a view into header_ or the frame, valid while this stream lives; image_ keeps
    // the samples alive even after the device has moved on to a newer frame.
    bool next(std::string_view& piece) override {
        if (!headerSent_) {
            headerSent_ = true;
            piece = header_;
            return true;
        }
        const std::size_t size = image_->samples.size();
        if (offset_ >= size) return false;
        // The last piece is the remainder: 600000 bytes go out as 262144, 262144 and 75712.
        const std::size_t count = std::min(pieceBytes, size - offset_);
        piece = std::string_view(reinterpret_cast<const char*>(image_->samples.data()) + offset_, count);
        offset_ += count;
        return true;
    }

private:
    std::shared_ptr<const Image> image_;
    std::string header_;
    bool headerSent_ = false;
    std::size_t offset_ = 0;
};

class ImageJsonStream : public BodyStream {
public:
    ImageJsonStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server)
        : image_(std::move(image)), client_(client), server_(server) {}

    // The piece views chunk_, which the next call overwrites, so the caller must be done with it
    // before asking again.
    bool next(std::string_view& piece) override {
        if (!more(chunk_)) return false;
        piece = chunk_;
        return true;
    }

private:
    bool more(std::string& chunk) {
        const Image& im = *image_;
        chunk.clear();
        if (column_ < 0) {
            chunk = "{\"Type\":2,\"Rank\":2,\"Value\":[";
            column_ = 0;
            return true;
        }
        if (column_ > im.width) return false;
        if (column_ == im.width) {
            chunk = "],\"ClientTransactionID\":" + std::to_string(client_) +
                    ",\"ServerTransactionID\":" + std::to_string(server_) + ",\"ErrorNumber\":0,\"ErrorMessage\":\"\"}";
            // Steps past the width, so that the next call reports the end instead of closing the
            // object twice.
            ++column_;
            return true;
        }
        char number[16];
        // A column is never split between chunks. A 2 x 2 frame holding 1, 2, 3, 4 becomes
        // [1,2],[3,4], each inner array running down one column.
        while (column_ < im.width && chunk.size() < pieceBytes) {
            chunk += column_ == 0 ? "[" : ",[";
            for (int32_t y = 0; y < im.height; ++y) {
                if (y) chunk += ',';
                const auto end = std::to_chars(number, number + sizeof number, im.sample(column_, y)).ptr;
                chunk.append(number, end);
            }
            chunk += ']';
            ++column_;
        }
        return true;
    }

    std::shared_ptr<const Image> image_;
    uint32_t client_, server_;
    // Doubles as the stream's state: -1 before the opening text, 0 to width - 1 for the next
    // column, width for the closing text, width + 1 when finished. A frame of width 0 goes
    // straight from opening to closing.
    int32_t column_ = -1;
    std::string chunk_;
};

}  // namespace

std::unique_ptr<BodyStream> imageBytesStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server) {
    return std::make_unique<ImageBytesStream>(std::move(image), client, server);
}

std::unique_ptr<BodyStream> imageJsonStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server) {
    return std::make_unique<ImageJsonStream>(std::move(image), client, server);
}

// Element type and sizes are 0 as there is no array; the message text starts at byte 44, where
// samples would.
std::string imageBytesError(int32_t error, const std::string& message, uint32_t client, uint32_t server) {
    return header(error, client, server, 0, 0, 0) + message;
}

}  // namespace kelvarin_alpaca
