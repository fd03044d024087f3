// GetImageData and GetROIImageData: a frame read into a working buffer, then delivered at the
// caller's depth, channel count and size. Each stage writes straight into the next one's input
// (the caller's buffer for the last), and the working buffers are kept between frames.
#include "image_delivery.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "camera/camera_state.h"
#include "camera/capabilities.h"
#include "colour_conversion.h"
#include "frame_kernels.h"
#include "frame_reading.h"

namespace kelvarin {
namespace {

// Bytes kept between frames, grown without being filled: the pages a mode never writes (most of a
// GetMaxFrameLength() buffer for a KELMO, whose largest transfer is a third of it) take no memory.
class KeptBytes {
public:
    uint8_t* grown(size_t bytes) {
        if (bytes > size_) {
            storage_.reset(new uint8_t[bytes]);
            size_ = bytes;
        }
        return storage_.get();
    }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> storage_;
    size_t size_ = 0;
};

struct WorkingBuffers {
    KeptBytes frame;           // what GetFrame writes: never smaller than GetMaxFrameLength()
    KeptBytes converted;       // the one-channel image at the requested depth
    KeptBytes colour;          // the three-channel image before scaling
    NearestScalePlan columns;  // the source column of every scaled column, kept
};

WorkingBuffers& workingBuffers() {
    static WorkingBuffers buffers;
    return buffers;
}

uint8_t* grown(KeptBytes& buffer, size_t bytes) { return buffer.grown(bytes); }

int32_t bytesPerSample(int32_t bits) { return bits / 8; }
int matType(int32_t bits, int32_t channels) { return CV_MAKETYPE(bits == 16 ? CV_16U : CV_8U, channels); }

// An image over memory that someone else owns, with padded rows.
struct ImageView {
    uint8_t* data;
    int32_t width, height, bits, channels;
    size_t rowBytes = 0;  // 0: rows padded to 4 bytes

    size_t stride() const {
        return rowBytes ? rowBytes : paddedRowBytes(static_cast<size_t>(width) * channels, bytesPerSample(bits));
    }
    size_t bytes() const { return stride() * static_cast<size_t>(height); }
    cv::Mat mat() const { return cv::Mat(height, width, matType(bits, channels), data, stride()); }
    ImageRows rows() const { return {data, stride(), width, height}; }
    size_t pixelBytes() const { return static_cast<size_t>(channels) * bytesPerSample(bits); }
};

// The requested form is one the calls deliver, and its image fits a 32-bit size.
bool acceptable(int32_t width, int32_t height, int32_t bits, int32_t channels, const uint8_t* buffer) {
    if (!buffer || width <= 0 || height <= 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 3))
        return false;
    const uint64_t stride = (uint64_t(width) * channels * bytesPerSample(bits) + 3) / 4 * 4;
    return stride * uint64_t(height) <= INT32_MAX;
}

// Reads a frame into the frame buffer, or straight into target where the frame reading can; the
// frame's image (its data null when it went into target), or nothing with the status recorded.
bool readWorkingFrame(ImageView& frame, const FrameTarget* target = nullptr) {
    KeptBytes& storage = workingBuffers().frame;
    uint8_t* data = grown(storage, static_cast<size_t>(std::max(getMaxFrameLength(), 0)));
    FrameGeometry geometry{};
    if (readFrame(data, geometry, target) != FrameStatus::delivered) return false;
    if (geometry.inTarget) {
        frame = {nullptr, geometry.width, geometry.height, target->bits, 1};
        return true;
    }
    // Only frames of 8 or 16 bits are delivered: the image of geometry is all this frame wrote.
    frame = {data, geometry.width, geometry.height, geometry.bitDepth, 1, geometry.rowBytes};
    if (frame.bytes() > storage.size()) {
        recordFrameStatus(FrameStatus::shortTransfer);
        return false;
    }
    return true;
}

// The one-channel image at the requested depth: the frame itself when the depths agree.
ImageView atDepth(const ImageView& source, int32_t bits, uint8_t* target) {
    if (source.bits == bits) return source;
    ImageView converted{target, source.width, source.height, bits, 1};
    convertDepth(source.data, source.stride(), source.bits, converted.data, converted.stride(), bits, source.width,
                 source.height);
    return converted;
}

void deliverImage(int32_t outWidth, int32_t outHeight, int32_t outBitDepth, int32_t channels, uint8_t* buffer) {
    if (!cameraState().cameraOpen) {
        recordFrameStatus(FrameStatus::noCamera);
        return;
    }
    if (!acceptable(outWidth, outHeight, outBitDepth, channels, buffer)) {
        recordFrameStatus(FrameStatus::refused);
        return;
    }
    // A frame taken as it is, or a register-block frame scaled, may go straight from the transfer
    // into the caller's buffer.
    WorkingBuffers& work = workingBuffers();
    const FrameTarget asItIs{buffer, outWidth, outHeight, outBitDepth, &work.columns};
    ImageView frame{};
    if (!readWorkingFrame(frame, channels == 1 ? &asItIs : nullptr)) return;
    if (!frame.data) return;  // delivered into buffer, status recorded

    const ImageView out{buffer, outWidth, outHeight, outBitDepth, channels};
    const bool scaled = outWidth != frame.width || outHeight != frame.height;
    const ImageView oneChannel{nullptr, frame.width, frame.height, outBitDepth, 1};
    const ImageView threeChannels{nullptr, frame.width, frame.height, outBitDepth, 3};

    if (channels == 1) {
        if (!scaled) {
            convertDepth(frame.data, frame.stride(), frame.bits, out.data, out.stride(), outBitDepth, frame.width,
                         frame.height);
        } else if (frame.bits != outBitDepth && int64_t{outWidth} * outHeight < int64_t{frame.width} * frame.height) {
            // Shrinking: scaled at the frame's depth first, so that only the delivered samples are converted.
            const ImageView scaledFrame{grown(work.converted, ImageView{nullptr, outWidth, outHeight, frame.bits, 1}.bytes()),
                                        outWidth, outHeight, frame.bits, 1};
            scaleNearest(frame.rows(), scaledFrame.rows(), scaledFrame.pixelBytes(), work.columns);
            convertDepth(scaledFrame.data, scaledFrame.stride(), frame.bits, out.data, out.stride(), outBitDepth,
                         outWidth, outHeight);
        } else {
            const ImageView converted = atDepth(frame, outBitDepth, grown(work.converted, oneChannel.bytes()));
            scaleNearest(converted.rows(), out.rows(), out.pixelBytes(), work.columns);
        }
    } else {
        // The mosaic's conversion needs 3 samples each way (every mosaic frame has them).
        if (frameHasMosaic() && (frame.width < 3 || frame.height < 3)) {
            recordFrameStatus(FrameStatus::refused);
            return;
        }
        const ImageView converted = atDepth(frame, outBitDepth, grown(work.converted, oneChannel.bytes()));
        ImageView colour =
            scaled ? ImageView{grown(work.colour, threeChannels.bytes()), frame.width, frame.height, outBitDepth, 3}
                   : out;
        cv::Mat colourMat = colour.mat();
        cv::cvtColor(converted.mat(), colourMat, colourConversion(0, 0));
        if (scaled) scaleNearest(colour.rows(), out.rows(), out.pixelBytes(), work.columns);
    }
    recordFrameStatus(FrameStatus::delivered);
}

void deliverRectangle(int32_t left, int32_t top, int32_t roiWidth, int32_t roiHeight, int32_t outBitDepth,
                      int32_t channels, uint8_t* buffer) {
    if (!cameraState().cameraOpen) {
        recordFrameStatus(FrameStatus::noCamera);
        return;
    }
    if (left < 0 || top < 0 || !acceptable(roiWidth, roiHeight, outBitDepth, channels, buffer)) {
        recordFrameStatus(FrameStatus::refused);
        return;
    }
    ImageView frame{};
    if (!readWorkingFrame(frame)) return;
    if (int64_t{left} + roiWidth > frame.width || int64_t{top} + roiHeight > frame.height) {
        recordFrameStatus(FrameStatus::refused);  // the frame was read and is discarded
        return;
    }

    const ImageView out{buffer, roiWidth, roiHeight, outBitDepth, channels};
    if (channels == 3) {
        const FrameSamples samples{frame.data, frame.stride(), frame.bits, frame.width, frame.height};
        if (!colourRectangle(samples, left, top, roiWidth, roiHeight, outBitDepth, out.data, out.stride())) {
            recordFrameStatus(FrameStatus::refused);
            return;
        }
    } else {
        const uint8_t* corner = frame.data + static_cast<size_t>(top) * frame.stride() +
                                static_cast<size_t>(left) * bytesPerSample(frame.bits);
        convertDepth(corner, frame.stride(), frame.bits, out.data, out.stride(), outBitDepth, roiWidth, roiHeight);
    }
    recordFrameStatus(FrameStatus::delivered);
}

// A conversion OpenCV refuses (it should never happen) reports the call as refused.
template <typename Delivery>
void reportingFailures(Delivery delivery) {
    try {
        delivery();
    } catch (const cv::Exception&) {
        recordFrameStatus(FrameStatus::refused);
    }
}

}  // namespace

void getImageData(int32_t outWidth, int32_t outHeight, int32_t outBitDepth, int32_t channels, uint8_t* buffer) {
    reportingFailures([=] { deliverImage(outWidth, outHeight, outBitDepth, channels, buffer); });
}

void getRoiImageData(int32_t left, int32_t top, int32_t roiWidth, int32_t roiHeight, int32_t outBitDepth,
                     int32_t channels, uint8_t* buffer) {
    reportingFailures([=] { deliverRectangle(left, top, roiWidth, roiHeight, outBitDepth, channels, buffer); });
}

}  // namespace kelvarin
