// The values an API call sequence draws its arguments from: the sizes, depths, ids and times the
// cameras know, their neighbours, and the values that break careless arithmetic (zero, negative,
// 32-bit limits, NaN, infinities, huge and tiny doubles).
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace kelvarin::fuzz {

// Compile-time tables of inputs for the fuzz campaigns, with no logic of their own. The integers,
// type codes and doubles serve as call arguments, cameraTokens supplies the pieces of simulated
// camera configurations, and missingPieces lists what can be withheld from the loader. The seeded
// driver picks tokens by a random number modulo the table size, so adding, removing or moving a
// token changes the text that a given seed and input number produce.
constexpr std::array<int32_t, 56> hostileIntegers{
    0,     1,     -1,    2,     3,     4,     7,     8,     9,     12,    15,          16,
    17,    22,    24,    31,    32,    100,   127,   128,   255,   256,   320,         240,
    360,   640,   480,   712,   800,   600,   832,   1000,  1001,  1024,  1280,        1312,
    1536,  1664,  2030,  2048,  3072,  3328,  4096,  65535, 65536, 46341, 0x40000000,  -2,
    -640,  -480,  32767, 32768, -32768, 0x7FFFFFFE, std::numeric_limits<int32_t>::max(),
    std::numeric_limits<int32_t>::min()};

// Every type code the open functions know, and some they do not.
constexpr std::array<int32_t, 24> typeCodes{0,   1,   2,   3,   10,  20,  51, 52, 53,  54,   55, 110,
                                            220, 385, 390, 694, -1,  4,   50, 56, 111, 1000, 5,  -2147483647 - 1};

constexpr double infinity = std::numeric_limits<double>::infinity();

constexpr std::array<double, 36> hostileDoubles{std::numeric_limits<double>::quiet_NaN(),
                                                infinity,
                                                -infinity,
                                                0.0,
                                                -0.0,
                                                0.5,
                                                1.0,
                                                2.0,
                                                3.0,
                                                10.0,
                                                50.0,
                                                100.0,
                                                101.0,
                                                255.0,
                                                256.0,
                                                1000.0,
                                                1199.999,
                                                1200.0,
                                                4294967.295,
                                                4294967.296,
                                                1e6,
                                                2147483647.0,
                                                2147483648.0,
                                                4294967296.0,
                                                1e18,
                                                1e300,
                                                -1.0,
                                                -100.5,
                                                -2147483649.0,
                                                -1e300,
                                                std::numeric_limits<double>::max(),
                                                std::numeric_limits<double>::min(),
                                                std::numeric_limits<double>::denorm_min(),
                                                1e-9,
                                                0.45,
                                                65535.5};

// The models a campaign connects, alone or several at once.
constexpr std::array<const char*, 22> cameraTokens{
    "BALOR", "ARDEN:1:mono", "ARDEN:1:colour", "ARDEN:2", "ARDEN:6:colour", "ARDEN:6:mono", "ARDEN:9", "ARDEN:3",
    "ESKAR", "CIRMA",        "DELVO",          "FENRO",   "GALDI",          "IRVEL",        "HALVIX",  "JOSKA",
    "KELMO", "LORVA",        "MIRVA",          "NESTO",   "none",           "ARDEN:6:colour BALOR KELMO"};

// What the module loader may make disappear: a library, or one entry point of one.
struct MissingPiece {
    // The bare name, without the platform's prefix or suffix: "Lumo" stands for libLumo.so on
    // Linux.
    const char* library;
    const char* entry;  // nullptr: the whole library
};

// The count must follow the list: too many entries fail to compile, while too few leave entries at
// the end whose library is null. BALORDLL has no entry, as it is linked at load time and not
// loaded by name.
constexpr std::array<MissingPiece, 31> missingPieces{{
    {"Lumo", nullptr},
    {"VORNCAM", nullptr},
    {"Lumo", "LumoInit"},
    {"Lumo", "LumoDbgEepromRead"},
    {"Lumo", "LumoSetResolution"},
    {"Lumo", "LumoSetTransferSpeed"},
    {"Lumo", "LumoSetExposeTime"},
    {"Lumo", "LumoSetGain"},
    {"Lumo", "LumoDbgBeginLive"},
    {"Lumo", "LumoDbgStopLive"},
    {"Lumo", "LumoDbgSetRawDataLength"},
    {"Lumo", "LumoDbgGetRawData"},
    {"Lumo", "LumoDbgVendorReqWrite"},
    {"Lumo", "LumoDbgI2CWrite"},
    {"Lumo", "LumoDbgI2CRead"},
    {"Lumo", "LumoDbgI2CCacheRead"},
    {"Lumo", "LumoDbgI2CBatchWrite"},
    {"VORNCAM", "checkCamera"},
    {"VORNCAM", "sendForceStop"},
    {"VORNCAM", "cmosReset"},
    {"VORNCAM", "sendInterrupt"},
    {"VORNCAM", "vendTXD"},
    {"VORNCAM", "beginVideo"},
    {"VORNCAM", "sendRegisterVORNCCDOld"},
    {"VORNCAM", "sendRegisterVORNCCDNew"},
    {"VORNCAM", "readUSB2B"},
    {"VORNCAM", "getTrigStatu"},
    {"VORNCAM", "getCB118FromInterrupt"},
    {"VORNCAM", "mVToDegree"},
    {"VORNCAM", "setCB118FromInterrupt"},
    {"VORNCAM", "closeCamera"},
}};

}  // namespace kelvarin::fuzz
