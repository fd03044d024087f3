// The catalogue against the shipped library and the simulated cameras: every mode a row lists is
// what SetResolution gives and is delivered whole at exactly that size, every binning a host may
// offer delivers its frame, and the facts the session asks the library agree with the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_catalogue.h"
#include "camera_session.h"
#include "kelvarin/kelvarin.h"
#include "simbus.h"

namespace {

using kelvarin_host::Binnings;
using kelvarin_host::CameraSession;
using kelvarin_host::Model;

// The simulated bus's token for each catalogue row (the colour variant where there is one).
struct Row {
    const char* model;
    const char* token;
    bool colour;  // the frames are a Bayer mosaic
};
constexpr Row rows[]{
    {"ESKAR", "ESKAR", false},          {"CIRMA", "CIRMA", true},   {"DELVO", "DELVO", false},
    {"FENRO", "FENRO", false},          {"GALDI", "GALDI", false},  {"IRVEL", "IRVEL", false},
    {"BALOR", "BALOR", false},          {"ARDEN-52", "ARDEN:1:colour", true},
    {"ARDEN-53", "ARDEN:6:colour", true}, {"ARDEN-54", "ARDEN:2", false}, {"ARDEN-55", "ARDEN:9", false},
    {"HALVIX", "HALVIX", true},         {"JOSKA", "JOSKA", false},  {"KELMO", "KELMO", false},
    {"LORVA", "LORVA", false},          {"MIRVA", "MIRVA", false},  {"NESTO", "NESTO", false},
};

kelvarin_host::CameraChoice choiceOf(const char* name) {
    kelvarin_host::CameraChoice choice;
    choice.modelName = name;
    return choice;
}

class CatalogueTest : public ::testing::TestWithParam<Row> {
protected:
    void TearDown() override { simbus_configure(nullptr); }
};

TEST(Catalogue, HasEveryModelOnce) {
    std::vector<std::string> names;
    for (const Model& model : kelvarin_host::models()) names.emplace_back(model.name);
    ASSERT_EQ(names.size(), std::size(rows));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], rows[i].model);
    EXPECT_EQ(kelvarin_host::findModelByName("mirva")->typeCode, 390);
    EXPECT_EQ(kelvarin_host::findModel(390)->name, "LORVA");
    EXPECT_EQ(kelvarin_host::findModel(390, true)->name, "MIRVA");
    EXPECT_EQ(kelvarin_host::findModel(4), nullptr);
}

// Each mode through the library's own calls: the size GetFrame reports after SetResolution.
TEST_P(CatalogueTest, EveryModeIsDeliveredAtItsSize) {
    const Row& row = GetParam();
    simbus_configure(row.token);
    const Model* model = kelvarin_host::findModelByName(row.model);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(OpenCameraById(model->typeCode), model->typeCode);
    EXPECT_EQ(GetCameraVariant(), model->name == "MIRVA" ? 1 : 0);
    std::vector<uint8_t> buffer(static_cast<std::size_t>(GetMaxFrameLength()));
    ASSERT_FALSE(buffer.empty());
    SetExposeTime(1);
    for (const kelvarin_host::Mode& mode : model->modes) {
        SCOPED_TRACE(std::to_string(mode.width) + "x" + std::to_string(mode.height));
        SetResolution(mode.requestedWidth(), mode.requestedHeight());
        BeginLive();
        int32_t width = 0, height = 0, bits = 0;
        GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
        EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        EXPECT_EQ(width, mode.width);
        EXPECT_EQ(height, mode.height);
        EXPECT_EQ(bits, model->bitsAfterOpen);
        StopLive();
    }
}

// Through the session, as a host takes frames: every binning and depth it may offer.
TEST_P(CatalogueTest, EveryBinningAndDepthExposes) {
    const Row& row = GetParam();
    simbus_configure(row.token);
    CameraSession session;
    const kelvarin_host::CameraFacts& facts = session.open(choiceOf(row.model));
    EXPECT_EQ(facts.model->name, row.model);
    EXPECT_EQ(facts.colour(), row.colour);
    EXPECT_EQ(facts.cooler, facts.model->cooled);
    // The library's range for every model: gain 0 to 1000.
    EXPECT_EQ(facts.gain.minimum, 0);
    EXPECT_EQ(facts.gain.maximum, 1000);
    EXPECT_EQ(facts.offset.has_value(), facts.model->family == kelvarin_host::Family::registerBlockCcd);
    if (facts.balance) {
        for (int32_t value : *session.settings().balance) EXPECT_TRUE(facts.balance->contains(value));
    }
    const Binnings all = kelvarin_host::binnings(*facts.model);
    for (int32_t bits : {8, 16}) {
        if (!facts.model->takesBits(bits)) continue;
        for (int i = 0; i < all.count; ++i) {
            const kelvarin_host::Binning& b = all.entries[i];
            SCOPED_TRACE("bin " + std::to_string(b.factor) + (b.software ? " software" : "") + ", " +
                         std::to_string(bits) + " bits");
            kelvarin_host::Settings settings = session.settings();
            settings.binning = b.factor;
            settings.bits = bits;
            session.configure(settings);
            const kelvarin_host::Frame& frame = session.expose(0.001);
            const int32_t divisor = b.software ? 2 : 1;
            EXPECT_EQ(frame.width, b.mode->width / divisor);
            EXPECT_EQ(frame.height, b.mode->height / divisor);
            EXPECT_EQ(frame.bits, bits);
            EXPECT_EQ(frame.binning, b.factor);
            EXPECT_EQ(frame.mosaic.empty(), !row.colour || b.factor > 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, CatalogueTest, ::testing::ValuesIn(rows), [](const auto& parameter) {
    std::string name = parameter.param.model;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
});

// The mosaic of a sub-frame follows its corner's parity.
TEST(Catalogue, MosaicShiftsWithTheCorner) {
    struct Case {
        int x, y;
        const char* expected;
    };
    for (const Case& c : {Case{0, 0, "GRBG"}, Case{1, 0, "RGGB"}, Case{0, 1, "BGGR"}, Case{1, 1, "GBRG"},
                          Case{2, 4, "GRBG"}, Case{3, 7, "GBRG"}})
        EXPECT_EQ(kelvarin_host::shiftedMosaic("GRBG", c.x, c.y), c.expected) << c.x << "," << c.y;
}

}  // namespace
