// The code-53 base program, clock variants and window modes.
#include "sensor53_program.h"

namespace kelvarin {

namespace {

// One word of the sequencer program.
constexpr SensorStep seq(uint16_t word) { return writeStep(reg53::sequencerData, word); }

}  // namespace

// Run by every window program, always the same 317 steps.
constexpr std::array<SensorStep, sensor53BaseStepCount> sensor53BaseProgram{{
    // Reset, then stop the stream.
    writeStep(reg53::resetControl, 0x0001),
    writeStep(reg53::resetControl, 0x10D8),
    waitStep(100),

    // Sequencer load from address 0x8000: 276 words. The first eight and the last six are the
    // sensor's own; the 262 between them are fixed stand-in words of ours (a pseudo-random sequence
    // generated once and frozen here), loaded like the rest.
    writeStep(reg53::sequencerAddress, 0x8000),
    // clang-format off
    seq(0x0025), seq(0x5050), seq(0x2D26), seq(0x0828), seq(0x0D17), seq(0x0926), seq(0x0028), seq(0x0526),
    seq(0x31B5), seq(0xA9EB), seq(0x835B), seq(0xE161), seq(0xF0A2), seq(0x1918), seq(0x09E5), seq(0xA906),
    seq(0x0FAD), seq(0x53DD), seq(0xFC8D), seq(0xBB69), seq(0x5203), seq(0xDBF6), seq(0xE05D), seq(0x66A7),
    seq(0x8190), seq(0x92DE), seq(0x7F21), seq(0xBE99), seq(0x1B00), seq(0xF5D2), seq(0x7367), seq(0x38DE),
    seq(0xB9BE), seq(0x19CE), seq(0x7479), seq(0x08D0), seq(0x43F7), seq(0x678E), seq(0x6264), seq(0x3B8D),
    seq(0xD697), seq(0x178E), seq(0x11F4), seq(0x93EE), seq(0x714A), seq(0x6E09), seq(0xD8B5), seq(0x2692),
    seq(0x627C), seq(0xB6FC), seq(0xD8F2), seq(0xB5D3), seq(0x7358), seq(0x0222), seq(0x0DB8), seq(0xCDCE),
    seq(0xD3CB), seq(0x9EF9), seq(0x16D3), seq(0xA05F), seq(0xC680), seq(0x58BB), seq(0xC4CE), seq(0xA122),
    seq(0x0CE5), seq(0x7265), seq(0x64F7), seq(0xE172), seq(0x1324), seq(0x62B3), seq(0xCD58), seq(0x2C6C),
    seq(0xDC2A), seq(0x5020), seq(0x28BE), seq(0xE2EC), seq(0xADA2), seq(0x4CEA), seq(0x82B4), seq(0x978E),
    seq(0x7BFA), seq(0x530B), seq(0x1387), seq(0x6AAD), seq(0x165C), seq(0x003F), seq(0x4C43), seq(0x2666),
    seq(0x12B5), seq(0x1204), seq(0xA2B4), seq(0x1A95), seq(0x79B1), seq(0xA194), seq(0x1D66), seq(0xB8D6),
    seq(0x32BB), seq(0x1FEC), seq(0x9FA4), seq(0xF084), seq(0x3000), seq(0x11C8), seq(0xF57B), seq(0x4ABC),
    seq(0x5A6C), seq(0x8BA3), seq(0x9FB7), seq(0xC65A), seq(0x3DAB), seq(0x6DBA), seq(0x5FE3), seq(0x73FA),
    seq(0x7428), seq(0x6009), seq(0x844D), seq(0xD1F7), seq(0xD310), seq(0x8E4C), seq(0xF3FF), seq(0xE86E),
    seq(0x564F), seq(0x23FF), seq(0xFAC6), seq(0x253B), seq(0xCC91), seq(0x885D), seq(0xD52D), seq(0xF7FA),
    seq(0x4341), seq(0x5A63), seq(0xFC81), seq(0x2E06), seq(0x328D), seq(0x2CCD), seq(0x32CE), seq(0x0E7C),
    seq(0x695F), seq(0x0216), seq(0x4EE0), seq(0x3638), seq(0xB963), seq(0x887B), seq(0xC843), seq(0x33D6),
    seq(0x6307), seq(0x15F8), seq(0x0342), seq(0xE3B1), seq(0x4175), seq(0x6449), seq(0x5CEA), seq(0x8BE6),
    seq(0xB69A), seq(0x0CEA), seq(0xF707), seq(0xB851), seq(0x5721), seq(0xC516), seq(0x4425), seq(0xD68E),
    seq(0x5678), seq(0x59CA), seq(0x538F), seq(0x91F8), seq(0xB2C9), seq(0x6BC2), seq(0xDD52), seq(0xEFAC),
    seq(0x2101), seq(0xEB79), seq(0x0E3A), seq(0x2A86), seq(0xB8CC), seq(0x552C), seq(0x13D2), seq(0x4F22),
    seq(0x6095), seq(0xACD7), seq(0x6867), seq(0x97DB), seq(0xF989), seq(0x3A36), seq(0xDF06), seq(0x88CE),
    seq(0x4B94), seq(0x04C4), seq(0x6F78), seq(0xCBD7), seq(0xB162), seq(0x0FBF), seq(0xC24C), seq(0xCC91),
    seq(0x845E), seq(0x5621), seq(0x7CCC), seq(0x145A), seq(0x48B5), seq(0x86A6), seq(0x4D05), seq(0x664C),
    seq(0x9953), seq(0x7FCC), seq(0xB5C3), seq(0x9B44), seq(0xD3E4), seq(0x8BCD), seq(0x9A92), seq(0x3DDD),
    seq(0x84D3), seq(0x5CA6), seq(0x8BBD), seq(0xE675), seq(0x934E), seq(0xC813), seq(0xD251), seq(0x5726),
    seq(0x2D3E), seq(0x438F), seq(0x3C1A), seq(0x57CD), seq(0x7352), seq(0x2058), seq(0xA7A3), seq(0x5205),
    seq(0xE4F5), seq(0x8768), seq(0x503A), seq(0xAD2C), seq(0x8C52), seq(0x357B), seq(0xD9E9), seq(0xEA5C),
    seq(0xEA56), seq(0xF70F), seq(0x1D7C), seq(0x8072), seq(0xA2AC), seq(0xE45E), seq(0xB481), seq(0x7809),
    seq(0xE7C2), seq(0x5D65), seq(0x4542), seq(0xC77F), seq(0xA6C2), seq(0xC5E0), seq(0x8ECC), seq(0x6EEE),
    seq(0x7399), seq(0x014A), seq(0x34EB), seq(0x5433), seq(0x34F3), seq(0xAEE0), seq(0x4C2B), seq(0xDEE9),
    seq(0x903B), seq(0x259E), seq(0xA5D7), seq(0x546E), seq(0x159E), seq(0x3040), seq(0xDBFC), seq(0xF3DC),
    seq(0x2C08), seq(0x8942), seq(0x1D66), seq(0xD210), seq(0xBD25), seq(0x16DF), seq(0x0314), seq(0x0020),
    seq(0x0314), seq(0x0050), seq(0x2C2C), seq(0x2C2C),
    // clang-format on

    // Analog settings.
    writeStep(0x309E, 0x018A),
    writeStep(reg53::resetControl, 0x10D8),
    writeStep(reg53::operationMode, 0x0029),
    writeStep(0x301E, 0x00C8),
    writeStep(0x3EDA, 0x0F03),
    writeStep(0x3EDE, 0xC007),
    writeStep(0x3ED8, 0x01EF),
    writeStep(0x3EE2, 0xA46B),
    writeStep(0x3EE0, 0x067D),
    writeStep(0x3EDC, 0x0070),
    writeStep(0x3044, 0x0404),
    writeStep(0x3EE6, 0x4303),
    writeStep(reg53::analogSetting, 0xD208),
    writeStep(0x3ED6, 0x00BD),
    writeStep(0x3EE6, 0x8303),
    writeStep(0x30E4, 0x6372),
    writeStep(0x30E2, 0x7253),
    writeStep(0x30E0, 0x5470),
    writeStep(0x30E6, 0xC4CC),
    writeStep(0x30E8, 0x8050),
    waitStep(200),

    // Clock: variant 1 with the long-exposure gain mode, whatever the current exposure.
    writeStep(0x302A, 14),
    writeStep(0x302C, 1),
    writeStep(0x302E, 3),
    writeStep(reg53::clockMultiplier, 65),
    writeStep(reg53::operationMode, 0x29),
    writeStep(reg53::columnGain, 0x5330),
    writeStep(reg53::digitalGain, 0xFF),
    writeStep(reg53::integrationRows, 0x20),
    writeStep(0x3064, 0x1802),

    // Full 1280 x 960 window, then start the stream.
    writeStep(reg53::firstRow, 4),
    writeStep(reg53::firstColumn, 4),
    writeStep(reg53::lastRow, 963),
    writeStep(reg53::lastColumn, 1283),
    writeStep(reg53::totalRows, 990),
    writeStep(reg53::lineLength, 1650),
    writeStep(reg53::resetControl, 0x10DC),
}};

namespace {

// Runs at compile time and compares each step's register with reg, so it counts how often the base
// program addresses one register. It can only sit below the table in this source: the header
// declares the array as extern const without its values, which a constant expression needs.
constexpr std::size_t countWritesTo(uint16_t reg) {
    std::size_t count = 0;
    // The kind has to be tested as well as the register, because a wait step carries register 0
    // and keeps its milliseconds in value. Without that test, a count for register 0 would include
    // the waits.
    for (const SensorStep& step : sensor53BaseProgram)
        if (step.kind == SensorStep::Kind::write && step.reg == reg) ++count;
    return count;
}
// The array type alone does not catch a dropped word. With fewer initialisers than 317 the table
// still compiles, and its tail is filled with zeroed steps, which are writes of 0 to register 0
// because Kind::write is the first enumerator. Counting the sequencer writes turns a lost or extra
// word into a build error: 34 rows of 8 words plus a last row of 4 give 276. The other sections
// are not counted here, so sensor53BaseStepCount must be changed by hand whenever a step is added
// or removed anywhere in the table.
static_assert(countWritesTo(reg53::sequencerData) == sensor53SequencerWordCount);

}  // namespace

// Rows are addressed by position: clockVariant in window53Modes is an index into this array, so
// reordering the rows changes the clock of existing sizes. For 800 x 600 the index is 2, so
// programClock53 writes 57 to the multiplier register and returns 1, which programWindow53 stores
// in cmosClockFactor. The base program has already written 65 by then, and this later write
// replaces it. The factor must stay non-zero because the exposure arithmetic divides by it.
constexpr std::array<Clock53Variant, 3> clock53Variants{{
    {42, 1},  // variant 0
    {65, 1},  // variant 1
    {57, 1},  // variant 2
}};

// The windows down to 640 x 480 share one centre (row 483.5, column 643.5); the 320 x 240 window
// keeps the column centre but sits 40 rows higher.
constexpr std::array<Window53Mode, 5> window53Modes{{
    // size      clock  first row/col  last row/col  total rows  line length
    {1280, 960, 0, 4, 4, 963, 1283, 990, 1650},
    {1024, 768, 0, 100, 132, 867, 1155, 795, 1388},
    {800, 600, 2, 184, 244, 783, 1043, 626, 1388},
    {640, 480, 1, 244, 324, 723, 963, 506, 1388},
    {320, 240, 1, 324, 484, 563, 803, 266, 1388},
}};

namespace {

// First and last registers are both inside the window, hence the + 1. For 1024 x 768 the rows give
// 867 - 100 + 1 = 768 and the columns 1155 - 132 + 1 = 1024. The uint16_t operands are promoted to
// int before the subtraction, so a swapped pair gives a negative span that fails the comparison
// instead of wrapping. The variant is tested too, which keeps every row clear of the branch in
// programClock53 that writes nothing.
constexpr bool windowsSpanTheirSize() {
    for (const Window53Mode& mode : window53Modes)
        if (mode.lastRow - mode.firstRow + 1 != mode.height || mode.lastColumn - mode.firstColumn + 1 != mode.width ||
            mode.clockVariant < 0 || mode.clockVariant >= static_cast<int>(clock53Variants.size()))
            return false;
    return true;
}
// A mistyped window or clock index therefore stops the build before it can reach a sensor. Total
// rows and line length are not covered: the table's totals exceed the height by 26 to 30 rows, and
// a new row needs both values checked by hand.
static_assert(windowsSpanTheirSize());

}  // namespace

// Both dimensions must match exactly, with no rounding to a near size; that is the job of
// size53Ladder. A request of 700 x 500, for example, fits the 800 x 600 rung there, and that size
// then finds the third row here. The returned pointer refers to the static table, so it stays
// valid and the caller must not free it.
const Window53Mode* findWindow53Mode(int32_t width, int32_t height) {
    for (const Window53Mode& mode : window53Modes)
        if (mode.width == width && mode.height == height) return &mode;
    // Reached by a size such as 1280 x 720, which matches a row in width but not in height.
    // programWindow53 then returns before it touches the state or the sensor.
    return nullptr;
}

}  // namespace kelvarin
