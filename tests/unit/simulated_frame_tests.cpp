// Frames of the simulated cameras, read through the maker libraries' entry points: the raw layout of
// every family, the sky in it (the reference star at the centre of the image, a red star on colour
// sensors), brightness following exposure and gain, guiding, cooling and the stalled bus.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "balordll.h"
#include "camera/type_codes.h"
#include "lumo.h"
#include "simulated_libraries_test.h"
#include "vorncam.h"

namespace kelvarin::test {
namespace {

// Programs simulated cameras through the entry points of the maker libraries, reads their frames
// into buffers and checks where the reference star and the bias land. Each test wraps its camera's
// raw layout (padding or header, line length, byte order) in a function from x and y to a sample,
// so the same search and averaging serve the different formats. The order is connect, program,
// start or send, then read. Time is the simulated device clock, which the tests move forward
// themselves and which a blocking read also moves. Buffers with guard bytes show whether a
// transfer went past its end.
struct Point {
    int x, y;
    bool operator==(const Point&) const = default;
};

// The test framework finds this through the argument's type, so it has to stay in the namespace of
// Point; failures then show coordinates instead of raw bytes.
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

using SampleAt = std::function<int(int x, int y)>;

// The brightest sample of a width x height frame.
Point brightest(int width, int height, const SampleAt& value) {
    // The comparison is strict, so on equal values the first sample in row order wins. Starting
    // from -1 lets even a black frame yield a point, (0, 0).
    Point best{0, 0};
    int bestValue = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (const int v = value(x, y); v > bestValue) bestValue = v, best = {x, y};
    return best;
}

// The area must not be empty, since the sum is divided by width x height.
double mean(int left, int top, int width, int height, const SampleAt& value) {
    double sum = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) sum += value(x, y);
    return sum / (static_cast<double>(width) * height);
}

// The bytes are widened to int before the shift, so the result lies between 0 and 65535. The bytes
// 0x12 0x34 give 0x1234 here and 0x3412 in the function below.
int bigEndian16(const uint8_t* p) { return p[0] << 8 | p[1]; }
int littleEndian16(const uint8_t* p) { return p[0] | p[1] << 8; }

// A buffer with guard bytes after the part the device may write.
struct GuardedBuffer {
    static constexpr size_t guard = 64;
    static constexpr uint8_t fill = 0xA5;
    // The whole buffer starts at the fill value, the writable part included, so that untouched can
    // tell a buffer that was never written from one that was filled with zeros.
    explicit GuardedBuffer(size_t writable) : bytes(writable + guard, fill), size(writable) {}
    uint8_t* data() { return bytes.data(); }
    // Looks only at the bytes from size onwards. An overrun that happens to write the fill value
    // itself goes unnoticed.
    bool guardIntact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != fill) return false;
        return true;
    }
    bool untouched() const {
        for (uint8_t b : bytes)
            if (b != fill) return false;
        return true;
    }
    std::vector<uint8_t> bytes;
    // The writable length, without the guard; bytes.size() is 64 more.
    size_t size;
};

// The legacy parameter request 0xB5: line length at bytes 7-8, pad words at 17-18, 8-bit flag at
// 42, readout mode at 60.
std::vector<uint8_t> legacyRequest(uint16_t lineLength, uint16_t padWords, uint8_t eightBit, uint8_t readoutMode) {
    // Both 16-bit fields go high byte first: a line length of 1080 = 0x0438 becomes 0x04 at byte 7
    // and 0x38 at byte 8.
    std::vector<uint8_t> b(64, 0);
    b[7] = static_cast<uint8_t>(lineLength >> 8), b[8] = static_cast<uint8_t>(lineLength);
    b[17] = static_cast<uint8_t>(padWords >> 8), b[18] = static_cast<uint8_t>(padWords);
    b[42] = eightBit, b[58] = 32, b[60] = readoutMode;
    return b;
}

class SimulatedFrameTest : public SimulatedLibrariesTest {
protected:
    void TearDown() override {
        // The stall is a switch of the bus, not of the fixture object. Clearing it here also
        // covers a test that leaves early through a failed ASSERT while the bus is stalled.
        simbus_set_stalled(0);
        SimulatedLibrariesTest::TearDown();
    }

public:
    // Connects these cameras and opens them as a host does before anything else: LumoInit hands out
    // the ARDEN handles, openUSB(0) opens BALOR. The journal is then cleared.
    void connect(const char* cameras) {
        KelvarinTest::connect(cameras);
        int32_t handles[16] = {}, count = 0;
        lumoEntry<&LumoInit>("LumoInit")(handles, &count);
        openUSB(0);
        clearJournal();
    }
    // VORNCAM: starts the camera's video, as a host's live start does.
    void startVideo(const char* name) { ASSERT_EQ(vorncamEntry<&beginVideo>("beginVideo")(name), 1); }
    int interrupt(const char* name, std::vector<uint8_t> bytes) {
        return vorncamEntry<&sendInterrupt>("sendInterrupt")(name, static_cast<int32_t>(bytes.size()), bytes.data());
    }
    int vendor(const char* name, int32_t request, std::vector<uint8_t> bytes) {
        return vorncamEntry<&vendTXD>("vendTXD")(name, request, static_cast<int32_t>(bytes.size()), bytes.data());
    }
    void halvixRegister(uint8_t reg, uint8_t value) {
        std::vector<uint8_t> block(19, 0);
        block[1] = reg, block[2] = value;
        vendor("HALVI-0", 0xB8, block);
    }
    int read(const char* name, uint32_t chunkSize, uint32_t chunkCount, uint8_t* buffer, uint32_t* position) {
        return vorncamEntry<&readUSB2B>("readUSB2B")(name, chunkSize, chunkCount, buffer, position);
    }
    uint32_t sendBlock(const CcdRegisterBlock& block, uint32_t chunkSize) {
        auto send =
            std::string(block.deviceName).rfind("LORVA", 0) == 0 || std::string(block.deviceName).rfind("MIRVA", 0) == 0
                ? vorncamEntry<&sendRegisterVORNCCDNew>("sendRegisterVORNCCDNew")
                : vorncamEntry<&sendRegisterVORNCCDOld>("sendRegisterVORNCCDOld");
        uint32_t chunks = 0, aux = 0;
        EXPECT_EQ(send(block, chunkSize, &chunks, &aux), 1);
        EXPECT_EQ(vorncamEntry<&beginVideo>("beginVideo")(block.deviceName), 1);
        return chunks;
    }
    // Temperature through the board reading, as a host converts it: reading x 1.024 mV, truncated.
    double temperature(const char* name) {
        const int16_t reading = vorncamEntry<&getCB118FromInterrupt>("getCB118FromInterrupt")(name);
        const double millivolts = static_cast<int16_t>(static_cast<int32_t>(reading * 1.024));
        return vorncamEntry<&mVToDegree>("mVToDegree")(millivolts);
    }

    // Lumo, camera handle 1.
    void sensorWrite(uint16_t reg, uint16_t value) { lumoEntry<&LumoDbgI2CWrite>("LumoDbgI2CWrite")(1, reg, value); }
    void vendorRequest(int32_t request, int32_t value, int32_t index, std::vector<uint8_t> data) {
        lumoEntry<&LumoDbgVendorReqWrite>("LumoDbgVendorReqWrite")(1, request, value, index, data.data(),
                                                                   static_cast<int32_t>(data.size()));
    }
    int rawData(uint8_t* buffer, int32_t* received) {
        return lumoEntry<&LumoDbgGetRawData>("LumoDbgGetRawData")(1, buffer, received);
    }
    // Starts the stream with frames of this length and the code-52 window of width x height, centred
    // on the sensor as the host programs it.
    void startArden52(int width, int height, int32_t rawLength) {
        // For 640 x 480 the window starts at row (1024 - 480) / 2 + 8 = 280 and column (1280 -
        // 640) / 2 + 16 = 336, and the sizes are written less one, as 479 and 639.
        sensorWrite(0x01, static_cast<uint16_t>((1024 - height) / 2 + 8));
        // A width of 1312 is more than 1280: (1280 - 1312) / 2 + 16 = 0, so the window begins at
        // the sensor's first column and takes in the reference columns.
        sensorWrite(0x02, static_cast<uint16_t>((1280 - width) / 2 + 16));
        sensorWrite(0x03, static_cast<uint16_t>(height - 1));
        sensorWrite(0x04, static_cast<uint16_t>(width - 1));
        // Length and window are set before the stream starts. A failed ASSERT leaves only this
        // helper; the calling test goes on and fails at its own check of the frame.
        ASSERT_EQ(lumoEntry<&LumoDbgSetRawDataLength>("LumoDbgSetRawDataLength")(1, rawLength), 1);
        ASSERT_EQ(lumoEntry<&LumoDbgBeginLive>("LumoDbgBeginLive")(1), 1);
    }
    // Polls every millisecond of device time, as the host does, until a frame comes (at most limit ms).
    int pollFrame(uint8_t* buffer, double limitMs = 100000) {
        int32_t received = 0;
        // The clock moves only after a poll without a frame, so a frame that is already waiting
        // costs no device time. The result 0 means that the limit passed without one.
        for (double waited = 0; waited <= limitMs; waited += 1) {
            if (rawData(buffer, &received)) return received;
            simbus_advance(1);
        }
        return 0;
    }
};

// --- Legacy CCDs -------------------------------------------------------------------------------

struct LegacyCase {
    const char* camera;
    const char* name;
    uint16_t lineLength, padWords;  // of the camera's mode
    uint8_t eightBit, readoutMode;
    // In the first case 2 x 464 padding bytes + 1080 x 788 samples of one byte = 851,968. The
    // 16-bit case below it has 2 x 416 + 2 x 851,040 = 1,702,912.
    uint32_t chunkSize;
    int rawHeight;
    int cropLeft, cropTop, cropWidth, cropHeight;
};

// Transfer sizes and crops of the cameras' modes; the raw frame follows 2 x padWords bytes.
constexpr LegacyCase legacyCases[] = {
    {"ESKAR", "ESKAR-0", 1080, 464, 1, 0, 851968, 788, 44, 10, 1024, 768},
    {"ESKAR", "ESKAR-0", 1080, 416, 0, 0, 1702912, 788, 44, 10, 1024, 768},
    {"ESKAR", "ESKAR-0", 1080, 0, 0, 2, 2073600, 480, 220, 0, 640, 480},  // the transfer holds two frames' bytes
    {"CIRMA", "CIRMA-0", 692, 160, 0, 0, 697856, 504, 32, 12, 640, 480},
    {"DELVO", "DELVO-0", 692, 136, 1, 2, 207872, 300, 90, 0, 500, 300},
    {"GALDI", "GALDI-0", 1436, 276, 1, 0, 1508352, 1050, 35, 10, 1392, 1040},
};

TEST_F(SimulatedFrameTest, LegacyTransferIsPaddingThenTheRawFrameWithTheImageAtItsCrop) {
    for (const LegacyCase& c : legacyCases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.lineLength << " x " << c.rawHeight << " at "
                                        << (c.eightBit ? 8 : 16) << " bits");
        connect(c.camera);
        // The layout is the camera's own: a request with another line length and padding changes nothing.
        ASSERT_EQ(vendor(c.name, 0xB5, legacyRequest(1000, 7, c.eightBit, c.readoutMode)), 1);
        interrupt(c.name, {0x04, 0, 0, 0});  // short exposure, all rows open
        interrupt(c.name, {0x05, 0, 0});
        startVideo(c.name);
        GuardedBuffer buffer(c.chunkSize);
        uint32_t position = 0;
        ASSERT_EQ(read(c.name, c.chunkSize, 1, buffer.data(), &position), 1);
        EXPECT_EQ(position, c.chunkSize);
        EXPECT_TRUE(buffer.guardIntact());
        for (int i = 0; i < 2 * c.padWords; ++i) ASSERT_EQ(buffer.bytes[i], 0) << "padding byte " << i;
        const uint8_t* frame = buffer.data() + 2 * c.padWords;
        const SampleAt sample = [&](int x, int y) {
            const size_t i = static_cast<size_t>(y) * c.lineLength + x;
            return c.eightBit ? frame[i] : littleEndian16(frame + 2 * i);
        };
        EXPECT_EQ(brightest(c.lineLength, c.rawHeight, sample),
                  (Point{c.cropLeft + c.cropWidth / 2, c.cropTop + c.cropHeight / 2}));
        // The overscan right of the image holds the bias: 1000 ADU, 3 in the high byte.
        const int right = c.cropLeft + c.cropWidth;
        const double overscan = mean(right, 0, c.lineLength - right, c.rawHeight, sample);
        if (c.eightBit)
            EXPECT_NEAR(overscan, 3.4, 0.7);
        else
            EXPECT_NEAR(overscan, 1000, 20);
    }
}

TEST_F(SimulatedFrameTest, CirmaMosaicStartsWithGreenThenBlueAtTheCrop) {
    connect("CIRMA");
    vendor("CIRMA-0", 0xB5, legacyRequest(692, 160, 0, 0));
    interrupt("CIRMA-0", {0x04, 0, 0, 0});
    interrupt("CIRMA-0", {0x05, 0, 0});
    startVideo("CIRMA-0");
    std::vector<uint8_t> buffer(697856);
    ASSERT_EQ(read("CIRMA-0", 697856, 1, buffer.data(), nullptr), 1);
    const SampleAt crop = [&](int x, int y) {
        return littleEndian16(buffer.data() + 320 + 2 * ((12 + y) * 692 + 32 + x));
    };
    // The red reference star at crop (320, 240), a green site of the G B / R G mosaic: its red
    // neighbours above and below outshine its blue neighbours right and left.
    EXPECT_GT(crop(320, 241), 2 * crop(321, 240) - 1000);
    EXPECT_GT(crop(320, 239), 2 * crop(319, 240) - 1000);
    // Diagonal neighbours are green, like the centre.
    EXPECT_NEAR(crop(321, 241), crop(319, 239), 0.1 * crop(321, 241));
}

// --- ARDEN ----------------------------------------------------------------------------------------

TEST_F(SimulatedFrameTest, ArdenFrameIsHeaderThenTheProgrammedWindow) {
    connect("ARDEN:1");
    // Register 0x09 holds the exposure in rows; it is set before the stream starts.
    sensorWrite(0x09, 1000);
    startArden52(640, 480, 640 * 480 + 5);
    GuardedBuffer buffer(640 * 480 + 5);
    // The five header bytes count towards the length the device reports.
    EXPECT_EQ(pollFrame(buffer.data()), 640 * 480 + 5);
    EXPECT_TRUE(buffer.guardIntact());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(buffer.bytes[i], 0) << "header byte " << i;
    const SampleAt sample = [&](int x, int y) { return buffer.bytes[5 + y * 640 + x]; };
    EXPECT_EQ(brightest(640, 480, sample), (Point{320, 240}));
}

TEST_F(SimulatedFrameTest, ArdenRowNoiseWindowHasDarkReferenceColumnsAtBothEnds) {
    connect("ARDEN:1");
    sensorWrite(0x09, 400);
    startArden52(1312, 1024, 1312 * 1024 + 5);
    std::vector<uint8_t> buffer(1312 * 1024 + 5);
    ASSERT_EQ(pollFrame(buffer.data()), 1312 * 1024 + 5);
    const SampleAt sample = [&](int x, int y) { return buffer[5 + static_cast<size_t>(y) * 1312 + x]; };
    // The centre of the wide window is still the star: the 16 extra columns on either side move it
    // from 640 to 656.
    EXPECT_EQ(brightest(1312, 1024, sample), (Point{656, 512}));
    // Reference columns 0-13 and 1298-1311 see no light: the bias, 8 in 8 bits; the sky beside them does.
    EXPECT_NEAR(mean(0, 0, 14, 1024, sample), 8, 1);
    EXPECT_NEAR(mean(1298, 0, 14, 1024, sample), 8, 1);
    // Compares two neighbouring strips of equal size, so it holds whatever the level of the sky
    // is, as long as some light reaches the first strip beside the reference columns.
    EXPECT_GT(mean(14, 0, 14, 1024, sample), mean(0, 0, 14, 1024, sample));
}

TEST_F(SimulatedFrameTest, Arden53SixteenBitSamplesComeMostSignificantByteFirst) {
    connect("ARDEN:6");
    // The 640 x 480 window: rows 244-723, columns 324-963; 1000 rows of 1388 pixels at 24 MHz.
    for (auto [reg, value] : {std::pair<uint16_t, uint16_t>{0x3002, 244},
                              {0x3004, 324},
                              {0x3006, 723},
                              {0x3008, 963},
                              {0x300C, 1388},
                              {0x3012, 1000}})
        sensorWrite(reg, value);
    // Twice 307,200 pixels and the five header bytes: 614,405. The camera has no separate depth
    // setting here; the length asked for is what makes the frame 16-bit.
    const int32_t length = 2 * 640 * 480 + 5;
    ASSERT_EQ(lumoEntry<&LumoDbgSetRawDataLength>("LumoDbgSetRawDataLength")(1, length), 1);
    ASSERT_EQ(lumoEntry<&LumoDbgBeginLive>("LumoDbgBeginLive")(1), 1);
    GuardedBuffer buffer(static_cast<size_t>(length));
    ASSERT_EQ(pollFrame(buffer.data()), length);
    EXPECT_TRUE(buffer.guardIntact());
    const uint8_t* frame = buffer.data() + 5;
    const SampleAt sample = [&](int x, int y) { return bigEndian16(frame + 2 * (y * 640 + x)); };
    EXPECT_EQ(brightest(640, 480, sample), (Point{320, 240}));
    // A 12-bit converter: the low four bits of every second byte are zero; the bias is 2048 ADU.
    for (int i = 0; i < 640 * 480; ++i) ASSERT_EQ(frame[2 * i + 1] & 0x0F, 0) << "sample " << i;
    // Averages the first byte of the samples in the top eight rows. 2048 / 256 = 8, and the
    // tolerance admits 7 to 10; with the byte order swapped these bytes would be the low ones.
    EXPECT_NEAR(mean(0, 0, 640, 8, [&](int x, int y) { return frame[2 * (y * 640 + x)]; }), 8.5, 1.5);
}

TEST_F(SimulatedFrameTest, Arden53ColourMosaicStartsWithGreenThenRed) {
    connect("ARDEN:6:colour");
    for (auto [reg, value] : {std::pair<uint16_t, uint16_t>{0x3002, 4},
                              {0x3004, 4},
                              {0x3006, 963},
                              {0x3008, 1283},
                              {0x300C, 1650},
                              {0x3012, 800}})
        sensorWrite(reg, value);
    ASSERT_EQ(lumoEntry<&LumoDbgSetRawDataLength>("LumoDbgSetRawDataLength")(1, 1280 * 960 + 5), 1);
    ASSERT_EQ(lumoEntry<&LumoDbgBeginLive>("LumoDbgBeginLive")(1), 1);
    std::vector<uint8_t> buffer(1280 * 960 + 5);
    ASSERT_GT(pollFrame(buffer.data()), 0);
    // The window is the full 1280 x 960, so x and y here are image coordinates after the five
    // header bytes.
    const auto at = [&](int x, int y) { return static_cast<int>(buffer[5 + y * 1280 + x]); };
    // The red star at (640, 480) on a green site of G R / B G: red beside it, blue above and below.
    EXPECT_GT(at(641, 480), 2 * at(640, 481) - 8);
    EXPECT_GT(at(639, 480), 2 * at(640, 479) - 8);
}

TEST_F(SimulatedFrameTest, ArdenFramesComeOneExposureApartAndOnlyWhileLive) {
    connect("ARDEN:1");
    // Row time (640 + (9 - 17) + 242) / 24 us = 36.4167 us; 1000 rows less 180 / 24 us: 36.409 ms.
    sensorWrite(0x05, 9);
    sensorWrite(0x09, 1000);
    sensorWrite(0x0C, 0);
    std::vector<uint8_t> buffer(640 * 480 + 5);
    int32_t received = 0;
    EXPECT_EQ(rawData(buffer.data(), &received), 0);  // not live
    startArden52(640, 480, 640 * 480 + 5);
    const double start = simbus_now();
    // 36.3 and 36.5 ms lie on either side of the 36.409 ms worked out above, so the test pins the
    // frame time to within 0.2 ms.
    simbus_wait_until(start + 36.3);
    EXPECT_EQ(rawData(buffer.data(), &received), 0);
    simbus_wait_until(start + 36.5);
    EXPECT_EQ(rawData(buffer.data(), &received), 1);
    EXPECT_EQ(received, 640 * 480 + 5);
    // The same frame is not handed out twice; the next one needs another exposure.
    EXPECT_EQ(rawData(buffer.data(), &received), 0);
    simbus_advance(36.5);
    EXPECT_EQ(rawData(buffer.data(), &received), 1);
    // After the stop, 100 ms would be time for two more frames, so the refusal comes from the
    // stream being off.
    lumoEntry<&LumoDbgStopLive>("LumoDbgStopLive")(1);
    simbus_advance(100);
    EXPECT_EQ(rawData(buffer.data(), &received), 0);
}

// A guide rate of one pixel of 5.2 um behind the 135 mm lens (206264.8 x 5.2 um / 135 mm = 7.9450
// arcseconds) per 100 ms: the ARDEN-52's and HALVIX's pixels move one per 100 ms of pulse.
constexpr double pixelPer100Ms = 79.450;

TEST_F(SimulatedFrameTest, GuidePulsesShiftTheFieldOnePixelPer100Ms) {
    connect("ARDEN:1");
    simbus_set_guide_rate(pixelPer100Ms);
    sensorWrite(0x09, 1000);
    startArden52(640, 480, 640 * 480 + 5);
    std::vector<uint8_t> buffer(640 * 480 + 5);
    const SampleAt sample = [&](int x, int y) { return buffer[5 + y * 640 + x]; };
    uint8_t data[2] = {0, 0};
    auto guide = [&](int32_t value, int32_t index, double ms) {
        vendorRequest(0xC0, value, index, {data[0], data[1]});
        simbus_advance(ms);
        vendorRequest(0xC0, value, 0, {data[0], data[1]});
    };
    ASSERT_GT(pollFrame(buffer.data()), 0);
    EXPECT_EQ(brightest(640, 480, sample), (Point{320, 240}));
    guide(2, 0x20, 500);  // direction 2, west: -x
    ASSERT_GT(pollFrame(buffer.data()), 0);
    EXPECT_EQ(brightest(640, 480, sample), (Point{315, 240}));
    guide(1, 0x80, 300);  // direction 0, north: +y
    guide(2, 0x40, 200);  // direction 1, east: +x
    ASSERT_GT(pollFrame(buffer.data()), 0);
    EXPECT_EQ(brightest(640, 480, sample), (Point{317, 243}));
    guide(1, 0x10, 700);  // direction 3, south: -y
    ASSERT_GT(pollFrame(buffer.data()), 0);
    EXPECT_EQ(brightest(640, 480, sample), (Point{317, 236}));
}

// --- At a pointing: the catalogue stars ----------------------------------------------------------

// Betelgeuse in the catalogue (Tycho V 0.77); nothing brighter than magnitude 8.9 within 0.3 degree.
constexpr double starRa = 88.7929, starDec = 7.40704;
// ARDEN-52: pixels of 5.2 um behind the 135 mm lens.
constexpr double ardenPixel = 5.2e-3 / 135;

// Where the gnomonic projection at (ra0, dec0), north up and east left, puts (ra, dec): pixels from
// the image centre, textbook formulas.
void projected(double ra0, double dec0, double ra, double dec, double& x, double& y) {
    const double r = 3.14159265358979323846 / 180, da = (ra - ra0) * r;
    const double cosc = std::sin(dec0 * r) * std::sin(dec * r) + std::cos(dec0 * r) * std::cos(dec * r) * std::cos(da);
    const double xi = std::cos(dec * r) * std::sin(da) / cosc;
    const double eta =
        (std::cos(dec0 * r) * std::sin(dec * r) - std::sin(dec0 * r) * std::cos(dec * r) * std::cos(da)) / cosc;
    x = -xi / ardenPixel;
    y = -eta / ardenPixel;
}

struct Centroid {
    double x, y;
};

// Centroid of what stands above half the brightest sample, within 12 samples of it.
Centroid brightestCentroid(int width, int height, const SampleAt& value) {
    const Point peak = brightest(width, height, value);
    const double threshold = value(peak.x, peak.y) / 2.0;
    double sum = 0, sx = 0, sy = 0;
    for (int y = std::max(peak.y - 12, 0); y <= std::min(peak.y + 12, height - 1); ++y)
        for (int x = std::max(peak.x - 12, 0); x <= std::min(peak.x + 12, width - 1); ++x)
            if (const double v = value(x, y); v > threshold) sum += v, sx += v * x, sy += v * y;
    return sum > 0 ? Centroid{sx / sum, sy / sum} : Centroid{-1, -1};
}

class PointedFrameTest : public SimulatedFrameTest {
protected:
    void TearDown() override {
        simbus_clear_pointing();
        SimulatedFrameTest::TearDown();
    }

public:
    // A mono ARDEN-52 streaming 640 x 480 frames.
    void startCamera() {
        connect("ARDEN:1");
        sensorWrite(0x09, 1000);
        startArden52(640, 480, 640 * 480 + 5);
    }
    Centroid star() {
        std::vector<uint8_t> buffer(640 * 480 + 5);
        if (pollFrame(buffer.data()) <= 0) return {-1, -1};
        return brightestCentroid(640, 480, [&](int x, int y) { return buffer[5 + y * 640 + x]; });
    }
};

TEST_F(PointedFrameTest, TheStarStandsWhereTheProjectionOfTheOpticsPutsIt) {
    // Pointings around the star: north of it, east of it, south-west of it, and on it.
    const struct {
        double ra, dec;
    } pointings[] = {
        {starRa, starDec + 0.1}, {starRa + 0.3, starDec}, {starRa - 0.2, starDec - 0.25}, {starRa, starDec}};
    startCamera();
    for (const auto& p : pointings) {
        SCOPED_TRACE(testing::Message() << p.ra << ", " << p.dec);
        simbus_set_pointing(p.ra, p.dec);
        double x, y;
        projected(p.ra, p.dec, starRa, starDec, x, y);
        const Centroid found = star();
        // The pointing lies at the centre of the image, between its middle samples.
        EXPECT_NEAR(found.x, 319.5 + x, 0.15);
        EXPECT_NEAR(found.y, 239.5 + y, 0.15);
    }
}

// A pulse moves the pointing: the star moves as the synthetic field's star does for the same pulse.
TEST_F(PointedFrameTest, GuidePulsesMoveThePointingAsTheyMoveTheSyntheticField) {
    const struct {
        int32_t value, index;  // the guide request of one direction
    } pulses[] = {{1, 0x80}, {2, 0x40}, {2, 0x20}, {1, 0x10}};
    uint8_t data[2] = {0, 0};
    for (const auto& pulse : pulses) {
        SCOPED_TRACE(testing::Message() << pulse.value << ", " << pulse.index);
        Centroid shift[2];
        for (int pointed = 0; pointed < 2; ++pointed) {
            startCamera();
            simbus_set_guide_rate(pixelPer100Ms);
            if (pointed) simbus_set_pointing(starRa, starDec);
            const Centroid before = star();
            vendorRequest(0xC0, pulse.value, pulse.index, {data[0], data[1]});
            simbus_advance(800);
            vendorRequest(0xC0, pulse.value, 0, {data[0], data[1]});
            const Centroid after = star();
            shift[pointed] = {after.x - before.x, after.y - before.y};
            simbus_clear_pointing();
        }
        EXPECT_NEAR(std::hypot(shift[0].x, shift[0].y), 8, 0.2);  // one pixel per 100 ms
        // East and west, the pointing moves in right ascension: cos(7.407 degrees) = 0.9917 of it on the sky.
        EXPECT_NEAR(shift[1].x, shift[0].x * 0.9917, 0.15);
        EXPECT_NEAR(shift[1].y, shift[0].y, 0.15);
    }
}

// --- HALVIX ---------------------------------------------------------------------------------------

TEST_F(SimulatedFrameTest, HalvixSends1280By1024EightBitAndTimesItsGuidePulses) {
    connect("HALVIX");
    simbus_set_guide_rate(pixelPer100Ms);
    startVideo("HALVI-0");
    std::vector<uint8_t> buffer(1310720);
    // The green sites (G B / R G from the top left): the red star's neighbouring red site can outshine
    // the green one it stands on.
    const SampleAt sample = [&](int x, int y) {
        return (x + y) % 2 == 0 ? buffer[static_cast<size_t>(y) * 1280 + x] : 0;
    };
    uint32_t position = 0;
    ASSERT_EQ(read("HALVI-0", 1310720, 1, buffer.data(), &position), 1);
    EXPECT_EQ(position, 1310720u);
    EXPECT_EQ(brightest(1280, 1024, sample), (Point{640, 512}));
    // Direction 1 (east, +x) for 400 ms: 4000 = 0x0FA0 tenths; the camera runs the pulse itself. (An
    // even shift keeps the star on a green site of the mosaic.)
    interrupt("HALVI-0", {9, 0x02, 0x0F, 0xA0});
    simbus_advance(400);
    ASSERT_EQ(read("HALVI-0", 1310720, 1, buffer.data(), nullptr), 1);
    EXPECT_EQ(brightest(1280, 1024, sample), (Point{644, 512}));
}

// --- Guiding through Kelvarin --------------------------------------------------------------------

// One frame through Kelvarin's GetFrame, in a buffer of GetMaxFrameLength() bytes.
struct KelvarinFrame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(GetMaxFrameLength());
    int32_t width = 0, height = 0, bits = 0;
    // Reads the next frame; the frame status.
    int32_t read() {
        GetFrame(bytes.data(), &width, &height, &bits, 0, 0, 0, 0);
        return GetLastFrameStatus();
    }
};

// The reference star's position in an 8-bit frame from GetFrame, from the centre, rounded: the
// centroid of the 9 x 9 samples around the brightest within 30 of the centre (where no other star and
// no hot pixel stands), above the mean of the window's edge. A colour mosaic's sites around the star
// are symmetric, so they do not move the centroid.
Point starNearCentre(const std::vector<uint8_t>& frame, int width, int height) {
    const SampleAt window = [&](int x, int y) {
        return frame[static_cast<size_t>(height / 2 - 30 + y) * width + width / 2 - 30 + x];
    };
    const Point peak = brightest(61, 61, window);
    const double level = (mean(0, 0, 61, 1, window) + mean(0, 60, 61, 1, window)) / 2;
    double sum = 0, sumX = 0, sumY = 0;
    for (int y = peak.y - 4; y <= peak.y + 4; ++y)
        for (int x = peak.x - 4; x <= peak.x + 4; ++x) {
            const double v = std::max(window(x, y) - level, 0.0);
            sum += v, sumX += v * x, sumY += v * y;
        }
    return {static_cast<int>(std::lround(sumX / sum)) - 30, static_cast<int>(std::lround(sumY / sum)) - 30};
}

// Kelvarin holds an ARDEN guide output on for the pulse in real time, HALVIX times the commanded
// pulse itself: either way the stars move one sensor pixel per 100 ms of pulse (north +y, east +x,
// west -x, south -y), also when the device clock runs 100 times faster than real time.
TEST_F(SimulatedFrameTest, GuidePulsesMoveTheStarsOnePixelPer100MsAtEveryTimeScale) {
    const struct {
        const char* camera;
        CameraTypeCode code;
    } cameras[] = {{"ARDEN:1", type::arden1}, {"HALVIX", type::halvix}};
    const struct {
        int32_t direction;
        Point shift;  // of a 200 ms pulse
    } pulses[] = {{0, {0, 2}}, {1, {2, 0}}, {2, {-2, 0}}, {3, {0, -2}}};
    for (const auto& camera : cameras)
        for (const double scale : {1.0, 0.01})
            for (const auto& pulse : pulses) {
                SCOPED_TRACE(testing::Message()
                             << camera.camera << " at time scale " << scale << ", direction " << pulse.direction);
                connect(camera.camera);
                simbus_set_guide_rate(pixelPer100Ms);
                simbus_set_time_scale(scale);
                ASSERT_EQ(OpenCameraById(camera.code), camera.code);
                SetResolution(1280, 1024);
                SetExposeTime(40);
                BeginLive();
                KelvarinFrame frame;
                ASSERT_EQ(frame.read(), KELVARIN_FRAME_DELIVERED);
                ASSERT_EQ(frame.width, 1280);
                EXPECT_EQ(starNearCentre(frame.bytes, frame.width, frame.height), (Point{0, 0}));
                GuideControl(pulse.direction, 200);
                simbus_advance(200);  // HALVIX's pulse runs on in the camera
                ASSERT_EQ(frame.read(), KELVARIN_FRAME_DELIVERED);
                EXPECT_EQ(starNearCentre(frame.bytes, frame.width, frame.height), pulse.shift);
                StopLive();
            }
    simbus_set_time_scale(1.0);
}

// --- BALOR ----------------------------------------------------------------------------------------

TEST_F(SimulatedFrameTest, BalorExposureEndsAfterItsTimeWithTheFrameInTheBuffer) {
    connect("BALOR");
    ASSERT_EQ(ProgramCamera(50, 0, 0, 640, 480, 0, 0, 0, 0), 1);
    GuardedBuffer buffer(640 * 480);
    const double start = simbus_now();
    // The device keeps the buffer and fills it while the exposure runs, so the buffer must live
    // until isExposing returns 0.
    ASSERT_EQ(ThreadedExposure(buffer.data()), 1);
    while (isExposing()) simbus_advance(1);
    // The clock moves in steps of 1 ms, so the end may be noticed up to one step late; hence the
    // upper bound of 51.
    EXPECT_GE(simbus_now(), start + 50);
    EXPECT_LE(simbus_now(), start + 51);
    EXPECT_TRUE(buffer.guardIntact());
    EXPECT_EQ(brightest(640, 480, [&](int x, int y) { return buffer.bytes[y * 640 + x]; }), (Point{320, 240}));
}

// One caller at a time: the calls and the polling of one thread are one caller; another thread's
// call overlaps while an exposure is being polled, and takes a turn of its own once the frame is
// collected. An exposure that nobody polls yet (as after a live start) holds no caller.
TEST_F(SimulatedFrameTest, BalorCountsTheCallerPollingAnExposureUntilItsFrameIsCollected) {
    connect("BALOR");
    ASSERT_EQ(ProgramCamera(50, 0, 0, 640, 480, 0, 0, 0, 0), 1);
    GuardedBuffer buffer(640 * 480);
    simbus_reset_most_callers();
    ASSERT_EQ(ThreadedExposure(buffer.data()), 1);
    std::thread([&] { ThreadedExposure(buffer.data()); }).join();
    EXPECT_EQ(simbus_most_callers(), 1);
    EXPECT_EQ(isExposing(), 1);
    EXPECT_EQ(simbus_most_callers(), 1);
    std::thread([] { SetBinning(0); }).join();
    EXPECT_EQ(simbus_most_callers(), 2);

    while (isExposing()) simbus_advance(1);
    simbus_reset_most_callers();
    std::thread([] { ProgramCamera(50, 0, 0, 640, 480, 0, 0, 0, 0); }).join();
    EXPECT_EQ(simbus_most_callers(), 1);
    EXPECT_TRUE(buffer.guardIntact());
}

// --- Register-block CCDs --------------------------------------------------------------------------

struct BlockCase {
    const char* camera;
    const char* name;
    uint8_t hBin, vBin;
    uint16_t lineSize, verticalSize, lineOffset;
    // The count is rounded up: NESTO unbinned has (1035 + 3072 x 2240) x 2 = 13,764,630 bytes,
    // which is 224.03 chunks of 61,440, so 225.
    uint32_t chunkSize, chunkCount;  // the count worked out from the frame's bytes
    size_t starSample;               // transfer sample of the reference star
    bool bigEndian;
};

constexpr BlockCase blockCases[] = {
    // Lines 0, 2, ... 2028 first, then 1, 3, ... 2029: image line 1015 is transfer line 1015 + 507.
    {"KELMO", "KELMO-0", 1, 1, 3328, 2030, 1200, 26624, 508, 1200 + 1522 * 3328 + 1664, true},
    {"KELMO", "KELMO-0", 2, 2, 1664, 1015, 1120, 26624, 127, 1120 + 507 * 1664 + 832, true},
    // Two samples per output pixel: the star at output pixel 416 is transfer sample 832 of its line.
    {"KELMO", "KELMO-0", 2, 4, 1664, 508, 0, 1690624, 1, 254 * 1664 + 832, true},
    {"JOSKA", "JOSKA-0", 2, 4, 720, 263, 0, 94720, 4, 131 * 720 + 360, true},
    {"NESTO", "NESTO-0", 2, 4, 1424, 560, 0, 1594880, 1, 280 * 1424 + 712, true},
    {"NESTO", "NESTO-0", 1, 1, 3072, 2240, 1035, 61440, 225, 1035 + 1120 * 3072 + 1536, true},
    {"LORVA", "LORVA-0", 2, 2, 1792, 1287, 0, 7168, 644, 643 * 1792 + 896, false},
};

CcdRegisterBlock registerBlock(const char* name, uint8_t hBin, uint8_t vBin, uint16_t lineSize, uint16_t verticalSize,
                               uint16_t lineOffset, int32_t exposureMs) {
    // The fields not set below start at zero, gain and offset among them; tests that need other
    // values change them in the returned block.
    CcdRegisterBlock block{};
    block.deviceName = name;
    block.hBin = hBin, block.vBin = vBin;
    block.lineSize = lineSize, block.verticalSize = verticalSize, block.lineOffset = lineOffset;
    block.exposure = exposureMs;
    return block;
}

TEST_F(SimulatedFrameTest, RegisterBlockTransferIsLineOffsetThenTheLinesInTheSensorsOrder) {
    for (const BlockCase& c : blockCases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.lineSize << " x " << c.verticalSize);
        connect(c.camera);
        const uint32_t chunks =
            sendBlock(registerBlock(c.name, c.hBin, c.vBin, c.lineSize, c.verticalSize, c.lineOffset, 20), c.chunkSize);
        // Fatal, because the buffer size and the read below both follow from this count.
        ASSERT_EQ(chunks, c.chunkCount);
        const size_t bytes = static_cast<size_t>(c.chunkSize) * chunks;
        GuardedBuffer buffer(bytes);
        uint32_t position = 0;
        ASSERT_EQ(read(c.name, c.chunkSize, chunks, buffer.data(), &position), 1);
        // The position counts whole chunks, including the zero bytes after the frame.
        EXPECT_EQ(position, bytes);
        EXPECT_TRUE(buffer.guardIntact());
        const auto sample = [&](size_t i) {
            return c.bigEndian ? bigEndian16(buffer.data() + 2 * i) : littleEndian16(buffer.data() + 2 * i);
        };
        // The frame proper; the search stops here, so it covers the offset samples and the lines
        // but not the filler.
        const size_t frameSamples = c.lineOffset + static_cast<size_t>(c.lineSize) * c.verticalSize;
        size_t best = 0;
        for (size_t i = 0; i < frameSamples; ++i)
            if (sample(i) > sample(best)) best = i;
        EXPECT_EQ(best, c.starSample);
        // The samples before the image and the first line hold the bias, 1000 ADU, in the camera's byte order.
        double dark = 0;
        // Where the line offset is 0 these samples come from the start of the image. With JOSKA's
        // lines of 720 they reach 280 samples into the second line.
        for (size_t i = 0; i < 1000; ++i) dark += sample(i);
        EXPECT_NEAR(dark / 1000, 1000, 30);
        // For the first case 508 x 26,624 = 13,524,992 bytes are delivered and 13,514,080 belong
        // to the frame, which leaves 10,912 zeros.
        for (size_t i = 2 * frameSamples; i < bytes; ++i)
            ASSERT_EQ(buffer.bytes[i], 0) << "after the frame, byte " << i;
    }
}

// Binning gathers the light of its pixels: the reference star (magnitude 3, 60000 x 10^-1.2 =
// 3786.4 electrons per ms) gives the same total over its samples in every mode. In 10 ms at block
// gain 0 (1 ADU per electron) that is 37,864 ADU above the background.
TEST_F(SimulatedFrameTest, StarTotalIsTheSameInEveryBinningMode) {
    const struct {
        const char* camera;
        const char* name;
        uint8_t hBin, vBin;
        uint16_t lineSize, verticalSize, lineOffset;
        uint32_t chunkSize;
    } modes[] = {
        {"KELMO", "KELMO-0", 1, 1, 3328, 2030, 1200, 26624}, {"KELMO", "KELMO-0", 2, 2, 1664, 1015, 1120, 26624},
        {"KELMO", "KELMO-0", 2, 4, 1664, 508, 0, 1690624},   {"LORVA", "LORVA-0", 1, 1, 3584, 2574, 0, 7168},
        {"LORVA", "LORVA-0", 3, 3, 1196, 858, 0, 1024},      {"LORVA", "LORVA-0", 4, 4, 896, 644, 0, 1024},
        {"NESTO", "NESTO-0", 2, 4, 1424, 560, 0, 1594880},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(testing::Message() << m.name << " " << m.lineSize << " x " << m.verticalSize << " binned "
                                        << int{m.hBin} << " x " << int{m.vBin});
        connect(m.camera);
        const uint32_t chunks =
            sendBlock(registerBlock(m.name, m.hBin, m.vBin, m.lineSize, m.verticalSize, m.lineOffset, 10), m.chunkSize);
        std::vector<uint8_t> buffer(static_cast<size_t>(m.chunkSize) * chunks);
        const bool littleEndian = std::string(m.camera) == "LORVA";
        const bool interleaved = std::string(m.camera) == "KELMO" && m.lineSize == 3328;
        const auto sample = [&](int x, int y) {
            const int line = !interleaved ? y : y % 2 == 0 ? y / 2 : (m.verticalSize + 1) / 2 + y / 2;
            const uint8_t* p = buffer.data() + 2 * (m.lineOffset + static_cast<size_t>(line) * m.lineSize + x);
            return littleEndian ? littleEndian16(p) : bigEndian16(p);
        };
        // Sums in sensor pixels from the star: within 26 the star, from 32 to 40 the background.
        // The mean of four frames: unbinned, the noise of the 2,809 samples under the star alone
        // is about 2 % of its light in one frame (the 3 % bound missed one seed in five).
        constexpr int frames = 4;
        double total = 0;
        for (int frame = 0; frame < frames; ++frame) {
            ASSERT_EQ(read(m.name, m.chunkSize, chunks, buffer.data(), nullptr), 1);
            double starSum = 0, backgroundSum = 0;
            int starSamples = 0, backgroundSamples = 0;
            const int cx = m.lineSize / 2, cy = m.verticalSize / 2;
            for (int y = cy - 40 / m.vBin; y <= cy + 40 / m.vBin; ++y)
                for (int x = cx - 40 / m.hBin; x <= cx + 40 / m.hBin; ++x) {
                    const int distance = std::max(std::abs(x - cx) * m.hBin, std::abs(y - cy) * m.vBin);
                    if (distance <= 26) starSum += sample(x, y), ++starSamples;
                    if (distance >= 32) backgroundSum += sample(x, y), ++backgroundSamples;
                }
            total += (starSum - starSamples * backgroundSum / backgroundSamples) / frames;
        }
        EXPECT_NEAR(total, 37864, 0.03 * 37864);
    }
}

TEST_F(SimulatedFrameTest, RegisterBlockWhoseFrameExceedsAnyTransferIsRefused) {
    connect("KELMO");
    // 65535 x 65535 samples: 8,589,672,450 bytes, more than 32 bits count.
    const CcdRegisterBlock block = registerBlock("KELMO-0", 1, 1, 65535, 65535, 0, 10);
    // A marker value: a refused block must leave the caller's count as it was. In 32 bits the byte
    // count would wrap to 4,294,705,154 and look like a smaller frame.
    uint32_t chunks = 7;
    EXPECT_EQ(vorncamEntry<&sendRegisterVORNCCDOld>("sendRegisterVORNCCDOld")(block, 26624, &chunks, nullptr), 0);
    EXPECT_EQ(chunks, 7u);
}

TEST_F(SimulatedFrameTest, RegisterBlockReadReturnsOnceTheExposureHasRun) {
    connect("NESTO");
    const uint32_t chunks = sendBlock(registerBlock("NESTO-0", 2, 4, 1424, 560, 0, 500), 1594880);
    const double sent = simbus_now();
    std::vector<uint8_t> buffer(1594880);
    ASSERT_EQ(read("NESTO-0", 1594880, chunks, buffer.data(), nullptr), 1);
    // The test does not move the clock itself, so it is the read that carries it through the 500
    // ms.
    EXPECT_GE(simbus_now(), sent + 500);
    // The next frame is exposed after this readout.
    const double first = simbus_now();
    // No new block is sent: the settings stay in force and a second read exposes another frame
    // with them.
    ASSERT_EQ(read("NESTO-0", 1594880, chunks, buffer.data(), nullptr), 1);
    EXPECT_GE(simbus_now(), first + 500);
}

TEST_F(SimulatedFrameTest, TriggerStatusIsWhatTheTestSets) {
    connect("LORVA");
    auto trigger = vorncamEntry<&getTrigStatu>("getTrigStatu");
    // This entry belongs to the simulation and is looked up by name, so its signature and calling
    // convention are stated here by hand and must match the library's.
    auto set = reinterpret_cast<int(MAKER_CALL*)(const char*, int32_t)>(
        platform::findEntry(vorncam, "SimVorncamTriggerStatus"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(trigger("LORVA-0"), 0);
    EXPECT_EQ(set("LORVA-0", 1), 1);
    EXPECT_EQ(trigger("LORVA-0"), 1);
    // Setting the status leaves no entry; only the two queries a host could make are in the
    // journal.
    EXPECT_EQ(journal(), (std::vector<std::string>{call("getTrigStatu", "LORVA-0"), call("getTrigStatu", "LORVA-0")}));
}

// --- Cooling --------------------------------------------------------------------------------------

TEST_F(SimulatedFrameTest, CoolerFollowsAFirstOrderCurveOnTheDeviceClock) {
    connect("KELMO");
    auto cooler = vorncamEntry<&setCB118FromInterrupt>("setCB118FromInterrupt");
    // 20 degrees ambient; full power aims 40 degrees lower with a time constant of 60 s:
    // T(t) = -20 + 40 exp(-t / 60 s). The reading resolves about 0.15 degree.
    EXPECT_NEAR(temperature("KELMO-0"), 20.0, 0.2);
    // The temperature is a function of the device clock, so moving the clock is enough; no frame
    // has to be read.
    cooler("KELMO-0", 255, 255);
    simbus_advance(60000);
    EXPECT_NEAR(temperature("KELMO-0"), -5.285, 0.2);
    simbus_advance(60000);
    EXPECT_NEAR(temperature("KELMO-0"), -14.587, 0.2);
    // Twelve time constants after switching on, 40 exp(-12) is less than a thousandth of a degree,
    // so the reading has reached the final value.
    simbus_advance(600000);
    EXPECT_NEAR(temperature("KELMO-0"), -20.0, 0.2);
    // Off again: back towards ambient, 20 - 40 exp(-1) after a minute.
    cooler("KELMO-0", 0, 255);
    simbus_advance(60000);
    EXPECT_NEAR(temperature("KELMO-0"), 5.285, 0.2);
}

TEST_F(SimulatedFrameTest, DarkCurrentFallsAsTheSensorCools) {
    connect("KELMO");
    // 10 s frames of 2 x 4 binned pixels: at 20 degrees 800 electrons of dark current per sample,
    // about 8 at -20 degrees (it halves every 6 degrees).
    const CcdRegisterBlock block = registerBlock("KELMO-0", 2, 4, 1664, 508, 0, 10000);
    std::vector<uint8_t> buffer(1690624 * 2);
    // Sends the block anew for each frame, so both are exposed for the same 10 s and only the
    // temperature differs.
    auto frameMean = [&] {
        const uint32_t chunks = sendBlock(block, 1690624);
        EXPECT_EQ(read("KELMO-0", 1690624, chunks, buffer.data(), nullptr), 1);
        return mean(0, 0, 1664, 508, [&](int x, int y) { return bigEndian16(buffer.data() + 2 * (y * 1664 + x)); });
    };
    const double warm = frameMean();
    vorncamEntry<&setCB118FromInterrupt>("setCB118FromInterrupt")("KELMO-0", 255, 255);
    // Ten time constants of cooling, so the second frame is taken at practically -20 degrees.
    simbus_advance(600000);
    const double cold = frameMean();
    // The bias and the sky are in both means and cancel, which leaves the dark current: 40 degrees
    // are 6.7 halvings, 800 falls to about 8, and the difference is about 792.
    EXPECT_GT(warm - cold, 700);
    EXPECT_LT(warm - cold, 900);
}

// --- Brightness -----------------------------------------------------------------------------------

// The reference star's signal above the bias in a frame exposed with an exposure and a gain step.
struct BrightnessCase {
    const char* name;
    std::function<double(SimulatedFrameTest&, int exposureStep, int gainStep)> signal;
};

TEST_F(SimulatedFrameTest, BrightnessFollowsExposureAndGain) {
    const BrightnessCase cases[] = {
        {"ESKAR 16-bit: 200 or 400 rows open (20.144 or 40.064 ms); gain value 0 or 0x100",
         [](SimulatedFrameTest& t, int exposure, int gain) {
             t.connect("ESKAR");
             t.vendor("ESKAR-0", 0xB5, legacyRequest(1080, 416, 0, 0));
             t.startVideo("ESKAR-0");
             t.interrupt("ESKAR-0", {0x04, 0, 0, 0});
             const uint16_t lines = exposure ? 387 : 587;
             t.interrupt("ESKAR-0", {0x05, static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines)});
             t.interrupt("ESKAR-0", {0x06, 0});
             t.interrupt("ESKAR-0", {0x02, static_cast<uint8_t>(gain), 0});
             std::vector<uint8_t> b(1702912);
             EXPECT_EQ(t.read("ESKAR-0", 1702912, 1, b.data(), nullptr), 1);
             const uint8_t* frame = b.data() + 832;
             return littleEndian16(frame + 2 * (394 * 1080 + 556)) - 1000.0;
         }},
        {"KELMO 832 x 508: 5 or 10 ms; block gain 0 or 63",
         [](SimulatedFrameTest& t, int exposure, int gain) {
             t.connect("KELMO");
             CcdRegisterBlock block = registerBlock("KELMO-0", 2, 4, 1664, 508, 0, exposure ? 10 : 5);
             block.gain = gain ? 63 : 0;
             std::vector<uint8_t> b(1690624 * 2);
             EXPECT_EQ(t.read("KELMO-0", 1690624, t.sendBlock(block, 1690624), b.data(), nullptr), 1);
             return bigEndian16(b.data() + 2 * (254 * 1664 + 832)) - 1000.0;
         }},
        {"HALVIX: 1 or 2 whole frames of 40 ms; gain level 400 or 1200",
         [](SimulatedFrameTest& t, int exposure, int gain) {
             t.connect("HALVIX");
             t.startVideo("HALVI-0");
             t.halvixRegister(0x06, static_cast<uint8_t>(exposure ? 2 : 1));
             t.halvixRegister(0x08, 0x27), t.halvixRegister(0x09, 0x04);  // start line 1063
             const int value = 4096 - (gain ? 1200 : 400);
             t.halvixRegister(0x1C, static_cast<uint8_t>(value)),
                 t.halvixRegister(0x1D, static_cast<uint8_t>(value >> 8));
             std::vector<uint8_t> b(1310720);
             EXPECT_EQ(t.read("HALVI-0", 1310720, 1, b.data(), nullptr), 1);
             return b[512 * 1280 + 640] - 8.0;
         }},
        {"ARDEN 52: 400 or 800 rows of 36.4 us; register 0x35 at step 0 or 28",
         [](SimulatedFrameTest& t, int exposure, int gain) {
             t.connect("ARDEN:1");
             t.sensorWrite(0x09, exposure ? 800 : 400);
             t.sensorWrite(0x35, gain ? 0x51 : 0x04);
             t.startArden52(640, 480, 640 * 480 + 5);
             std::vector<uint8_t> b(640 * 480 + 5);
             EXPECT_GT(t.pollFrame(b.data()), 0);
             return b[5 + 240 * 640 + 320] - 8.0;
         }},
        {"ARDEN 53: 400 or 800 rows of 68.75 us; digital gain 1 or 2",
         [](SimulatedFrameTest& t, int exposure, int gain) {
             t.connect("ARDEN:6");
             t.sensorWrite(0x3012, exposure ? 800 : 400);
             t.sensorWrite(0x305E, gain ? 64 : 32);
             t.sensorWrite(0x30B0, 0x1310);  // analog x2
             EXPECT_EQ(t.lumoEntry<&LumoDbgSetRawDataLength>("LumoDbgSetRawDataLength")(1, 2 * 1280 * 960 + 5), 1);
             t.lumoEntry<&LumoDbgBeginLive>("LumoDbgBeginLive")(1);
             std::vector<uint8_t> b(2 * 1280 * 960 + 5);
             EXPECT_GT(t.pollFrame(b.data()), 0);
             return bigEndian16(b.data() + 5 + 2 * (480 * 1280 + 640)) - 2048.0;
         }},
        {"BALOR: 20 or 40 ms; gain 0 or 100",
         [](SimulatedFrameTest& t, int exposure, int gain) {
             t.connect("BALOR");
             ProgramCamera(exposure ? 40 : 20, 0, 0, 640, 480, gain ? 100 : 0, 0, 0, 0);
             std::vector<uint8_t> b(640 * 480);
             ThreadedExposure(b.data());
             while (isExposing()) simbus_advance(1);
             return b[240 * 640 + 320] - 8.0;
         }},
    };
    for (const BrightnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double base = c.signal(*this, 0, 0);
        EXPECT_GT(base, 5);
        // Twice the exposure gives twice the signal, within noise and rounding.
        EXPECT_NEAR(c.signal(*this, 1, 0) / base, 2.0, 0.25);
        EXPECT_GT(c.signal(*this, 0, 1), 1.5 * base);
    }
}

TEST_F(SimulatedFrameTest, OffsetRaisesTheBias) {
    connect("NESTO");
    CcdRegisterBlock block = registerBlock("NESTO-0", 2, 4, 1424, 560, 0, 10);
    std::vector<uint8_t> buffer(1594880);
    // Takes the block by reference, so the offset changed below goes out with the next frame. The
    // patch is the top-left corner, far from the star at the centre.
    auto darkLevel = [&] {
        EXPECT_EQ(read("NESTO-0", 1594880, sendBlock(block, 1594880), buffer.data(), nullptr), 1);
        return mean(0, 0, 200, 2, [&](int x, int y) { return bigEndian16(buffer.data() + 2 * (y * 1424 + x)); });
    };
    const double low = darkLevel();
    block.offset = 100;
    // An offset of 100 must add more than 1000 ADU, that is more than 10 per step.
    EXPECT_GT(darkLevel(), low + 1000);
}

// --- Live mode, stops and resets -----------------------------------------------------------------

// A camera sends frames only once started, as a real one does: VORNCAM's video by beginVideo until
// sendForceStop or cmosReset, ARDEN's stream once LumoInit has handed out the handle and
// LumoDbgBeginLive started it, BALOR's exposures once openUSB(0) has opened it.
TEST_F(SimulatedFrameTest, CamerasSendFramesOnlyOnceStarted) {
    KelvarinTest::connect("ESKAR KELMO ARDEN:1 BALOR");  // nothing opened yet
    GuardedBuffer legacy(851968);
    uint32_t position = 12345;
    vendor("ESKAR-0", 0xB5, legacyRequest(1080, 464, 1, 0));
    EXPECT_EQ(read("ESKAR-0", 851968, 1, legacy.data(), &position), 0);
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(legacy.untouched());
    startVideo("ESKAR-0");
    EXPECT_EQ(read("ESKAR-0", 851968, 1, legacy.data(), &position), 1);
    for (const char* stop : {"sendForceStop", "cmosReset"}) {
        SCOPED_TRACE(stop);
        startVideo("ESKAR-0");
        EXPECT_EQ(vorncamEntry<&sendForceStop>(stop)("ESKAR-0"), 1);
        EXPECT_EQ(read("ESKAR-0", 851968, 1, legacy.data(), &position), 0);
    }

    // The register block alone starts no video.
    const CcdRegisterBlock block = registerBlock("KELMO-0", 2, 4, 1664, 508, 0, 10);
    uint32_t chunks = 0;
    ASSERT_EQ(vorncamEntry<&sendRegisterVORNCCDOld>("sendRegisterVORNCCDOld")(block, 1690624, &chunks, nullptr), 1);
    GuardedBuffer transfer(1690624);
    EXPECT_EQ(read("KELMO-0", 1690624, chunks, transfer.data(), nullptr), 0);
    EXPECT_TRUE(transfer.untouched());

    // No ARDEN handle before LumoInit; no frame before LumoDbgBeginLive.
    EXPECT_EQ(lumoEntry<&LumoDbgBeginLive>("LumoDbgBeginLive")(1), 0);
    int32_t handles[16] = {}, count = 0;
    ASSERT_EQ(lumoEntry<&LumoInit>("LumoInit")(handles, &count), 1);
    ASSERT_EQ(lumoEntry<&LumoDbgSetRawDataLength>("LumoDbgSetRawDataLength")(1, 640 * 480 + 5), 1);
    GuardedBuffer arden(640 * 480 + 5);
    simbus_advance(1000);
    EXPECT_EQ(pollFrame(arden.data(), 100), 0);
    EXPECT_TRUE(arden.untouched());

    // BALOR takes neither a program nor an exposure before openUSB(0).
    GuardedBuffer balor(640 * 480);
    EXPECT_EQ(ProgramCamera(5, 0, 0, 640, 480, 0, 0, 0, 0), 0);
    EXPECT_EQ(ThreadedExposure(balor.data()), 0);
    EXPECT_TRUE(balor.untouched());
    ASSERT_EQ(openUSB(0), 1);
    ASSERT_EQ(ProgramCamera(5, 0, 0, 640, 480, 0, 0, 0, 0), 1);
    EXPECT_EQ(ThreadedExposure(balor.data()), 1);
    while (isExposing()) simbus_advance(1);
}

// A stop or reset from another thread ends a read that waits for a long exposure: the read fails at
// once instead of waiting the exposure out (here 60 s of device time on the real clock).
TEST_F(SimulatedFrameTest, StopOrResetEndsAReadWaitingForItsExposure) {
    for (const char* stop : {"sendForceStop", "cmosReset"}) {
        SCOPED_TRACE(stop);
        connect("KELMO");
        const uint32_t chunks = sendBlock(registerBlock("KELMO-0", 2, 4, 1664, 508, 0, 60000), 1690624);
        std::vector<uint8_t> buffer(1690624u * chunks);
        simbus_use_virtual_clock(0);
        const double start = simbus_now();
        int result = -1;
        std::thread reader([&] { result = read("KELMO-0", 1690624, chunks, buffer.data(), nullptr); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(vorncamEntry<&sendForceStop>(stop)("KELMO-0"), 1);
        reader.join();
        const double took = simbus_now() - start;
        simbus_use_virtual_clock(1);
        EXPECT_EQ(result, 0);
        EXPECT_LT(took, 5000);
    }
}

// Reopening KELMO sends sendForceStop and cmosReset: the exposure started before the reopen is
// gone, and without a new live start no frame comes (and nothing waits for the old exposure).
TEST_F(SimulatedFrameTest, ReopenedKelmoDoesNotWaitOutTheEarlierExposure) {
    KelvarinTest::connect("KELMO");
    ASSERT_EQ(OpenCameraById(type::kelmo), type::kelmo);
    SetResolution(832, 508);
    SetExposeTime(600000);
    BeginLive();
    ASSERT_EQ(OpenCameraById(type::kelmo), type::kelmo);
    SetResolution(832, 508);
    KelvarinFrame frame;
    const double before = simbus_now();
    EXPECT_NE(frame.read(), KELVARIN_FRAME_DELIVERED);
    EXPECT_LT(simbus_now() - before, 10000);
    // A new live start exposes afresh.
    SetExposeTime(100);
    BeginLive();
    const double started = simbus_now();
    EXPECT_EQ(frame.read(), KELVARIN_FRAME_DELIVERED);
    EXPECT_NEAR(simbus_now() - started, 100, 1);
}

// BALOR's background exposure draws into its own sky until it ends: an exposure still running when
// the process ends is finished before that sky goes. The process ends right after the start, so the
// test runs on its own (ctest's balor_exposure_at_exit); a sanitizer build reports a use after free.
TEST_F(SimulatedFrameTest, DISABLED_BalorExposureRunningAtExitIsFinishedFirst) {
    static uint8_t* const frame = new uint8_t[1280 * 3072];  // lives on to the end, like a host's buffer
    connect("BALOR");
    ASSERT_EQ(ProgramCamera(10, 0, 0, 1280, 3072, 0, 0, 0, 0), 1);
    ASSERT_EQ(ThreadedExposure(frame), 1);  // a first frame, so that the sky holds its field
    while (isExposing()) simbus_advance(1);
    ASSERT_EQ(ThreadedExposure(frame), 1);
    std::exit(0);
}

// --- Colour balance -------------------------------------------------------------------------------

// The light of the reference star's red and blue sites over 9 x 9 samples, above the same sites 30
// samples to the left on the same lines (beyond the star's light, where no other star stands; a
// line's row noise cancels).
struct SiteLight {
    double red = 0, blue = 0;
};

// redFirst: G R / B G around the centre, else G B / R G.
SiteLight siteLight(const SampleAt& sample, int cx, int cy, bool redFirst) {
    SiteLight light;
    const SampleAt sky = [&](int x, int y) { return sample(x - 30, y); };
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x) {
            const int column = (x - cx) & 1, row = (y - cy) & 1;  // the centre is a green site
            if (row == column) continue;
            const bool redSite = redFirst ? row == 0 : row == 1;
            (redSite ? light.red : light.blue) += sample(x, y) - sky(x, y);
        }
    return light;
}

// Each balance command scales red and blue against green by what it says: the legacy command's
// steps are 6-bit two's complement in 1/64 (wbRed 63 sends 31: x 1.484, wbBlue 0 sends 32: x 0.5),
// HALVIX's levels are plain (red 255 / 128 = x 1.992, blue 64 / 128 = x 0.5), ARDEN-53's registers
// are digital gains over green's (red 64 / 32 = x 2, blue 16 / 32 = x 0.5).
TEST_F(SimulatedFrameTest, ColourBalanceScalesRedAndBlue) {
    struct BalanceCase {
        const char* what;
        std::function<SiteLight(SimulatedFrameTest&, bool boosted)> frame;
        double red, blue;
    };
    const BalanceCase cases[] = {
        {"CIRMA, legacy command 0x03 (blue, green, green, red)",
         [](SimulatedFrameTest& t, bool boosted) {
             t.connect("CIRMA");
             t.vendor("CIRMA-0", 0xB5, legacyRequest(692, 160, 0, 0));
             t.interrupt("CIRMA-0", {0x04, 0, 0, 0});
             t.interrupt("CIRMA-0", {0x05, 0x01, 0xD3});  // 467 shutter lines: 36 line times
             // Neutral: every value 32, sent as 0. Boosted: blue 0 and red 63, sent as 32 and 31.
             t.interrupt("CIRMA-0",
                         boosted ? std::vector<uint8_t>{0x03, 32, 0, 0, 31} : std::vector<uint8_t>{0x03, 0, 0, 0, 0});
             t.startVideo("CIRMA-0");
             std::vector<uint8_t> b(697856);
             EXPECT_EQ(t.read("CIRMA-0", 697856, 1, b.data(), nullptr), 1);
             return siteLight(
                 [&](int x, int y) { return littleEndian16(b.data() + 320 + 2 * ((12 + y) * 692 + 32 + x)); }, 320, 240,
                 false);
         },
         1.484, 0.5},
        {"HALVIX, command 0x03 (red, green, green, blue)",
         [](SimulatedFrameTest& t, bool boosted) {
             t.connect("HALVIX");
             t.halvixRegister(0x1C, 0xE0), t.halvixRegister(0x1D, 0x0C);  // 40 ms at gain level 4096 - 3296 = 800
             t.interrupt("HALVI-0", boosted ? std::vector<uint8_t>{0x03, 255, 128, 128, 64}
                                            : std::vector<uint8_t>{0x03, 128, 128, 128, 128});
             t.startVideo("HALVI-0");
             // 8 bits are coarse: the light of 16 frames.
             std::vector<uint8_t> b(1310720);
             SiteLight total;
             for (int frame = 0; frame < 16; ++frame) {
                 EXPECT_EQ(t.read("HALVI-0", 1310720, 1, b.data(), nullptr), 1);
                 const SiteLight light =
                     siteLight([&](int x, int y) { return static_cast<int>(b[static_cast<size_t>(y) * 1280 + x]); },
                               640, 512, false);
                 total.red += light.red, total.blue += light.blue;
             }
             return total;
         },
         1.992, 0.5},
        {"ARDEN-53 colour, registers 0x305A (red), 0x3058 (blue) over 0x3056 (green)",
         [](SimulatedFrameTest& t, bool boosted) {
             t.connect("ARDEN:6:colour");
             t.sensorWrite(0x3012, 200);
             t.sensorWrite(0x3056, 32), t.sensorWrite(0x305C, 32);
             t.sensorWrite(0x305A, boosted ? 64 : 32), t.sensorWrite(0x3058, boosted ? 16 : 32);
             EXPECT_EQ(t.lumoEntry<&LumoDbgSetRawDataLength>("LumoDbgSetRawDataLength")(1, 2 * 1280 * 960 + 5), 1);
             t.lumoEntry<&LumoDbgBeginLive>("LumoDbgBeginLive")(1);
             // The light of 4 frames: in one, blue's noise reached the 8 % bound about once in 30 seeds.
             std::vector<uint8_t> b(2 * 1280 * 960 + 5);
             SiteLight total;
             for (int frame = 0; frame < 4; ++frame) {
                 EXPECT_GT(t.pollFrame(b.data()), 0);
                 const SiteLight light = siteLight(
                     [&](int x, int y) { return bigEndian16(b.data() + 5 + 2 * (y * 1280 + x)); }, 640, 480, true);
                 total.red += light.red, total.blue += light.blue;
             }
             return total;
         },
         2.0, 0.5},
    };
    for (const BalanceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SiteLight neutral = c.frame(*this, false), boosted = c.frame(*this, true);
        ASSERT_GT(neutral.red, 0);
        ASSERT_GT(neutral.blue, 0);
        EXPECT_NEAR(boosted.red / neutral.red, c.red, 0.08 * c.red);
        EXPECT_NEAR(boosted.blue / neutral.blue, c.blue, 0.08 * c.blue);
    }
}

// --- Noise ----------------------------------------------------------------------------------------

// Median absolute deviation of samples.
double medianAbsoluteDeviation(std::vector<int> samples) {
    const auto median = [](std::vector<int>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const int m = median(samples);
    for (int& v : samples) v = std::abs(v - m);
    return median(samples);
}

// Every model shows read noise and sky at its lowest gain, as a real camera of its kind does: in a
// 10 ms frame from GetFrame the samples of a patch of sky vary by a median absolute deviation of at
// least 1 ADU at 8 bits and 4 at 16 bits.
TEST_F(SimulatedFrameTest, EveryModelShowsNoiseAtItsLowestGain) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t bits, width, height;  // the full frame
    } cases[] = {
        {"BALOR", type::balor, 8, 1280, 1024},          {"ARDEN:1", type::arden1, 8, 1280, 1024},
        {"ARDEN:6:colour", type::arden6, 8, 1280, 960}, {"ARDEN:6", type::arden6, 16, 1280, 960},
        {"HALVIX", type::halvix, 8, 1280, 1024},        {"ESKAR", type::eskar, 8, 1024, 768},
        {"ESKAR", type::eskar, 16, 1024, 768},          {"CIRMA", type::cirma, 8, 640, 480},
        {"GALDI", type::galdi, 8, 1392, 1040},          {"JOSKA", type::joska, 16, 1436, 1050},
        {"KELMO", type::kelmo, 16, 3328, 2030},         {"LORVA", type::lorva, 16, 3584, 2574},
        {"NESTO", type::nesto, 16, 3072, 2240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.camera << " at " << c.bits << " bits");
        KelvarinTest::connect(c.camera);
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        SetTransferBit(c.bits);
        SetResolution(c.width, c.height);
        SetGain(0);
        SetExposeTime(10);
        BeginLive();
        KelvarinFrame f;
        ASSERT_EQ(f.read(), KELVARIN_FRAME_DELIVERED);
        ASSERT_EQ(f.bits, c.bits);
        const int32_t width = f.width, height = f.height, bits = f.bits;
        const std::vector<uint8_t>& frame = f.bytes;
        // 64 x 64 samples a quarter of the way in from the top left corner, rows padded to 4 bytes.
        const size_t stride = (static_cast<size_t>(width) * (bits / 8) + 3) / 4 * 4;
        std::vector<int> patch;
        for (int y = height / 4; y < height / 4 + 64; ++y)
            for (int x = width / 4; x < width / 4 + 64; ++x) {
                const uint8_t* p = frame.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * (bits / 8);
                patch.push_back(bits == 8 ? p[0] : littleEndian16(p));
            }
        EXPECT_GE(medianAbsoluteDeviation(patch), bits == 8 ? 1 : 4);
        StopLive();
    }
}

// --- Frames from frame to frame, and a bus that stalls --------------------------------------------

TEST_F(SimulatedFrameTest, SuccessiveFramesDifferOnlyByNoise) {
    connect("ESKAR");
    vendor("ESKAR-0", 0xB5, legacyRequest(1080, 416, 0, 0));
    startVideo("ESKAR-0");
    std::vector<uint8_t> first(1702912), second(1702912);
    ASSERT_EQ(read("ESKAR-0", 1702912, 1, first.data(), nullptr), 1);
    ASSERT_EQ(read("ESKAR-0", 1702912, 1, second.data(), nullptr), 1);
    EXPECT_NE(first, second);
    const auto sampleOf = [](const std::vector<uint8_t>& b) {
        return [&b](int x, int y) { return littleEndian16(b.data() + 832 + 2 * (y * 1080 + x)); };
    };
    EXPECT_NEAR(mean(44, 10, 1024, 768, sampleOf(first)), mean(44, 10, 1024, 768, sampleOf(second)), 1.0);
}

TEST_F(SimulatedFrameTest, StalledOrDisconnectedCamerasDeliverNothing) {
    connect("ESKAR KELMO ARDEN:1 BALOR");
    // The cameras are programmed while the bus still works, so the failures below come from the
    // stall and not from missing settings.
    vendor("ESKAR-0", 0xB5, legacyRequest(1080, 464, 1, 0));
    const uint32_t chunks = sendBlock(registerBlock("KELMO-0", 2, 4, 1664, 508, 0, 10), 1690624);
    startArden52(640, 480, 640 * 480 + 5);
    ProgramCamera(10, 0, 0, 640, 480, 0, 0, 0, 0);
    GuardedBuffer balor(640 * 480);

    simbus_set_stalled(1);
    GuardedBuffer legacy(851968), block(1690624u * chunks), arden(640 * 480 + 5);
    // A marker value: a failed read sets the position to 0 and does not leave it alone.
    uint32_t position = 12345;
    EXPECT_EQ(read("ESKAR-0", 851968, 1, legacy.data(), &position), 0);
    EXPECT_EQ(position, 0u);
    position = 12345;
    EXPECT_EQ(read("KELMO-0", 1690624, chunks, block.data(), &position), 0);
    EXPECT_EQ(position, 0u);
    int32_t received = 0;
    simbus_advance(1000);
    EXPECT_EQ(rawData(arden.data(), &received), 0);
    // Starting an exposure succeeds on a stalled bus; it just does not finish, even long after its
    // 10 ms.
    ASSERT_EQ(ThreadedExposure(balor.data()), 1);
    simbus_advance(1000);
    EXPECT_NE(isExposing(), 0);
    EXPECT_TRUE(legacy.untouched());
    EXPECT_TRUE(block.untouched());
    EXPECT_TRUE(arden.untouched());

    // Unplugged: the same.
    simbus_set_stalled(0);
    connect("none");
    position = 12345;
    EXPECT_EQ(read("ESKAR-0", 851968, 1, legacy.data(), &position), 0);
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(legacy.untouched());
    // The exposure started during the stall is still pending and still holds the balor buffer.
    EXPECT_NE(isExposing(), 0);
    CancelExposure();  // finishes the frame before its buffer goes
}

}  // namespace
}  // namespace kelvarin::test
