// The frame goes out column after column (x outermost, y fastest), as the protocol orders its
// arrays, a block of columns per piece: the whole body is never in memory.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "api.h"

namespace kelvarin_alpaca {
namespace {

constexpr std::size_t pieceBytes = 256 * 1024;

void putLittleEndian(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The 44-byte header: version 1, error, transaction ids, data start, element types, rank, sizes.
std::string header(int32_t error, uint32_t client, uint32_t server, uint32_t transmitted, uint32_t width, uint32_t height) {
    std::string h;
    constexpr uint32_t int32Element = 2;
    for (const uint32_t field : {1u, static_cast<uint32_t>(error), client, server, 44u, int32Element, transmitted,
                                 2u, width, height, 0u})
        putLittleEndian(h, field);
    return h;
}

class ImageBytesStream : public BodyStream {
public:
    ImageBytesStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server)
        : image_(std::move(image)), client_(client), server_(server) {}

    bool next(std::string& chunk) override {
        const Image& im = *image_;
        const std::size_t bytesPerSample = im.bits == 16 ? 2 : 1;
        if (!headerSent_) {
            headerSent_ = true;
            constexpr uint32_t byteElement = 6, uint16Element = 8;
            chunk = header(0, client_, server_, im.bits == 16 ? uint16Element : byteElement,
                           static_cast<uint32_t>(im.width), static_cast<uint32_t>(im.height));
            return true;
        }
        if (column_ >= im.width) return false;
        const std::size_t columnBytes = static_cast<std::size_t>(im.height) * bytesPerSample;
        const int32_t columns =
            std::min<int32_t>(im.width - column_, static_cast<int32_t>(std::max<std::size_t>(1, pieceBytes / columnBytes)));
        chunk.resize(columnBytes * static_cast<std::size_t>(columns));
        char* out = chunk.data();
        const uint8_t* in = im.samples.data();
        const std::size_t rowBytes = static_cast<std::size_t>(im.width) * bytesPerSample;
        // Row by row over the block keeps the reads sequential; each sample lands in its column.
        for (int32_t y = 0; y < im.height; ++y) {
            const uint8_t* row = in + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(column_) * bytesPerSample;
            if (bytesPerSample == 1) {
                for (int32_t c = 0; c < columns; ++c) out[static_cast<std::size_t>(c) * columnBytes + static_cast<std::size_t>(y)] = static_cast<char>(row[c]);
            } else {
                for (int32_t c = 0; c < columns; ++c) {
                    char* to = out + static_cast<std::size_t>(c) * columnBytes + 2 * static_cast<std::size_t>(y);
                    to[0] = static_cast<char>(row[2 * c]);
                    to[1] = static_cast<char>(row[2 * c + 1]);
                }
            }
        }
        column_ += columns;
        return true;
    }

private:
    std::shared_ptr<const Image> image_;
    uint32_t client_, server_;
    bool headerSent_ = false;
    int32_t column_ = 0;
};

class ImageJsonStream : public BodyStream {
public:
    ImageJsonStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server)
        : image_(std::move(image)), client_(client), server_(server) {}

    bool next(std::string& chunk) override {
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
            ++column_;
            return true;
        }
        char number[16];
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

private:
    std::shared_ptr<const Image> image_;
    uint32_t client_, server_;
    int32_t column_ = -1;
};

}  // namespace

std::unique_ptr<BodyStream> imageBytesStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server) {
    return std::make_unique<ImageBytesStream>(std::move(image), client, server);
}

std::unique_ptr<BodyStream> imageJsonStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server) {
    return std::make_unique<ImageJsonStream>(std::move(image), client, server);
}

std::string imageBytesError(int32_t error, const std::string& message, uint32_t client, uint32_t server) {
    return header(error, client, server, 0, 0, 0) + message;
}

}  // namespace kelvarin_alpaca
