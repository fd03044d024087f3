// The simulated maker libraries: connected cameras, device state, and refusal of bad input.
#include <cstring>

#include "balordll.h"
#include "lumo.h"
#include "simulated_libraries_test.h"
#include "vorncam.h"

namespace kelvarin::test {
namespace {

using SimulatedDeviceTest = SimulatedLibrariesTest;

TEST_F(SimulatedDeviceTest, ArdenCamerasReportTheirSubtypeAndColour) {
    // The suffix after the second colon marks a colour sensor. The list mixes one camera with it
    // and one without, so both values of the colour byte are exercised.
    connect("ARDEN:6:colour ARDEN:2");
    auto init = entry<&LumoInit>(lumo, "LumoInit");
    auto eeprom = entry<&LumoDbgEepromRead>(lumo, "LumoDbgEepromRead");
    int32_t handles[16] = {};
    int32_t count = 0;
    EXPECT_EQ(init(handles, &count), 1);
    // Must hold before going on: handles[0] and handles[1] are both used below.
    ASSERT_EQ(count, 2);
    uint8_t block[16] = {};
    EXPECT_EQ(eeprom(handles[0], 0x10, block, 16), 1);
    // From address 0x10, the first byte carries the number given after ARDEN and the second is 1
    // for colour, 0 for mono.
    EXPECT_EQ(block[0], 6);
    EXPECT_EQ(block[1], 1);
    EXPECT_EQ(eeprom(handles[1], 0x10, block, 16), 1);
    EXPECT_EQ(block[0], 2);
    // The block is reused and still held 1 here from the first camera, so 0 proves that the second
    // read overwrote it.
    EXPECT_EQ(block[1], 0);
}

TEST_F(SimulatedDeviceTest, SensorRegistersKeepWhatWasWritten) {
    connect("ARDEN:1");
    int32_t handles[16] = {}, count = 0;
    ASSERT_EQ(entry<&LumoInit>(lumo, "LumoInit")(handles, &count), 1);
    // Drops the LumoInit call, so that the complete journal comparison below starts at the first
    // register write.
    clearJournal();
    auto write = entry<&LumoDbgI2CWrite>(lumo, "LumoDbgI2CWrite");
    auto read = entry<&LumoDbgI2CRead>(lumo, "LumoDbgI2CRead");
    auto cached = entry<&LumoDbgI2CCacheRead>(lumo, "LumoDbgI2CCacheRead");
    auto batch = entry<&LumoDbgI2CBatchWrite>(lumo, "LumoDbgI2CBatchWrite");
    // Handle 1 is written out instead of handles[0], so the test relies on LumoInit numbering the
    // only camera 1.
    EXPECT_EQ(write(1, 0x05, 1509), 1);
    EXPECT_EQ(read(1, 0x05), 1509);
    EXPECT_EQ(cached(1, 0x05), 1509);
    uint8_t value[2] = {0x4A, 0};
    EXPECT_EQ(batch(1, 0x01, value, 2), 1);
    // The batch bytes 0x4A, 0 go low byte first: the other order would read back as 0x4A00.
    EXPECT_EQ(read(1, 0x01), 0x4A);
    EXPECT_EQ(journal(),
              (std::vector<std::string>{
                  call("LumoDbgI2CWrite", 1, 5, 1509), call("LumoDbgI2CRead", 1, 5), call("LumoDbgI2CCacheRead", 1, 5),
                  call("LumoDbgI2CBatchWrite", 1, 1, Bytes{0x4A, 0}), call("LumoDbgI2CRead", 1, 1)}));
    // A new configuration powers the cameras up again: handles only once LumoInit hands them out.
    connect("ARDEN:1");
    EXPECT_EQ(write(1, 0x05, 1509), 0);
    ASSERT_EQ(entry<&LumoInit>(lumo, "LumoInit")(handles, &count), 1);
    // Back at 9, not 1509: the reconnect dropped the earlier value, and the write refused before
    // LumoInit left no trace.
    EXPECT_EQ(read(1, 0x05), 9);
}

TEST_F(SimulatedDeviceTest, VorncamAnswersForTheConnectedModels) {
    connect("KELMO MIRVA HALVIX KELMO");
    auto check = entry<&checkCamera>(vorncam, "checkCamera");
    EXPECT_EQ(check("KELMO-0"), 1);
    EXPECT_EQ(check("MIRVA-0"), 1);
    // Names take five letters of the model, so HALVIX answers as HALVI-0 and its full name is
    // refused below.
    EXPECT_EQ(check("HALVI-0"), 1);
    EXPECT_EQ(check("LORVA-0"), 0);
    EXPECT_EQ(check("HALVIX-0"), 0);
    // KELMO is listed twice in the configuration, yet a repeated model gets no second index.
    EXPECT_EQ(check("KELMO-1"), 0);
    EXPECT_EQ(check(nullptr), 0);
}

TEST_F(SimulatedDeviceTest, BadInputIsRefusedWithFailure) {
    connect("ARDEN:6 ESKAR BALOR");
    uint8_t data[64] = {};
    int32_t count = 0;
    uint32_t chunks = 0;
    EXPECT_EQ(entry<&LumoInit>(lumo, "LumoInit")(nullptr, &count), 0);
    EXPECT_EQ(entry<&LumoDbgEepromRead>(lumo, "LumoDbgEepromRead")(1, 0x10, nullptr, 16), 0);
    EXPECT_EQ(entry<&LumoDbgEepromRead>(lumo, "LumoDbgEepromRead")(1, 250, data, 16), 0);   // past the EEPROM
    EXPECT_EQ(entry<&LumoDbgEepromRead>(lumo, "LumoDbgEepromRead")(7, 0x10, data, 16), 0);  // no such handle
    EXPECT_EQ(entry<&LumoDbgI2CBatchWrite>(lumo, "LumoDbgI2CBatchWrite")(1, 1, nullptr, 2), 0);
    // The buffer is valid here, so the length alone causes the refusal; two bytes are accepted in
    // the register test above.
    EXPECT_EQ(entry<&LumoDbgI2CBatchWrite>(lumo, "LumoDbgI2CBatchWrite")(1, 1, data, 3), 0);
    EXPECT_EQ(entry<&LumoDbgVendorReqWrite>(lumo, "LumoDbgVendorReqWrite")(1, 0xC1, 0, 0, nullptr, 4), 0);
    EXPECT_EQ(entry<&LumoDbgGetRawData>(lumo, "LumoDbgGetRawData")(1, nullptr, &count), 0);
    EXPECT_EQ(entry<&sendInterrupt>(vorncam, "sendInterrupt")("ESKAR-0", 3, nullptr), 0);
    // A valid buffer with a negative length: the counterpart of the null buffer with a positive
    // length just before.
    EXPECT_EQ(entry<&sendInterrupt>(vorncam, "sendInterrupt")("ESKAR-0", -1, data), 0);
    EXPECT_EQ(entry<&sendInterrupt>(vorncam, "sendInterrupt")(nullptr, 1, data), 0);
    EXPECT_EQ(entry<&vendTXD>(vorncam, "vendTXD")("ESKAR-0", 0xB5, 64, nullptr), 0);
    EXPECT_EQ(entry<&vendTXD>(vorncam, "vendTXD")("ESKAR-0", 0xB5, 12, data), 0);  // not a parameter block
    EXPECT_EQ(entry<&readUSB2B>(vorncam, "readUSB2B")("ESKAR-0", 512, 1, nullptr, nullptr), 0);
    CcdRegisterBlock block{};
    block.deviceName = "KELMO-0";  // not connected
    EXPECT_EQ(entry<&sendRegisterVORNCCDOld>(vorncam, "sendRegisterVORNCCDOld")(block, 26624, &chunks, nullptr), 0);
    EXPECT_EQ(ThreadedExposure(nullptr), 0);
    EXPECT_EQ(ProgramCamera(100, 0, 0, 4000, 4000, 0, 0, 0, 0), 0);  // larger than the frame buffer
    // Every refused call is still in the journal, null buffers written as null.
    EXPECT_EQ(journal()[0], call("LumoInit"));
    // Index 8 is the ninth library call of this test, the first sendInterrupt. Inserting or
    // removing a call above it shifts this index.
    EXPECT_EQ(journal()[8], call("sendInterrupt", "ESKAR-0", 3, simjournal::Buffer{nullptr, 0}));
}

TEST_F(SimulatedDeviceTest, RegisterBlockYieldsTheChunkCountOfItsFrame) {
    connect("KELMO");
    CcdRegisterBlock block{};
    block.deviceName = "KELMO-0";
    block.lineSize = 3328;
    block.verticalSize = 2030;
    block.lineOffset = 1200;
    // Starts at 0, so the count checked below can only come from the call.
    uint32_t chunks = 0;
    ASSERT_EQ(entry<&sendRegisterVORNCCDOld>(vorncam, "sendRegisterVORNCCDOld")(block, 26624, &chunks, nullptr), 1);
    // The count rounds up: 507 chunks hold 13,498,368 bytes, and the remaining 15,712 need one
    // more, only partly filled by the frame.
    EXPECT_EQ(chunks, 508u);  // (1200 + 3328 x 2030) x 2 = 13,514,080 bytes in chunks of 26,624
}

}  // namespace
}  // namespace kelvarin::test
