// The ladders of SetResolution, row by row.
#include "size_ladders.h"

namespace kelvarin {

// Order decides, since the first row that holds both dimensions wins: 640 x 500 is too tall for
// the 640 x 480 row and gets 800 x 600. A width of 959 can get 960 x 720, but 960 itself moves on
// to 1024 x 768. There is no catch-all row, so a request beyond every bound gets 1280 x 1024
// through the fallback in pickRow.
constexpr std::array<StandardSize, 9> standardSizeLadder{{
    // w bound, h bound, strict w  size         row-noise cropLeft
    {{320, 240, false}, {320, 240}, 496},
    {{400, 400, false}, {400, 400}, 456},
    {{640, 480, false}, {640, 480}, 336},
    {{800, 600, false}, {800, 600}, 256},
    {{800, 800, false}, {800, 800}, 256},
    {{960, 720, true}, {960, 720}, 176},  // w < 960, strictly
    {{1024, 768, false}, {1024, 768}, 144},
    {{1280, 720, false}, {1280, 720}, 16},
    {{1280, 1024, false}, {1280, 1024}, 14},
}};

// Each size here also needs its row in window53Modes, or programWindow53 would ignore it.
constexpr std::array<Size53, 5> size53Ladder{{
    {{320, 240, false}, {320, 240}},
    {{640, 480, false}, {640, 480}},
    {{800, 600, false}, {800, 600}},
    {{1024, 768, false}, {1024, 768}},
    {otherwise, {1280, 960}},
}};

namespace {

// Differs from a 0 in the same column, which is a value to be written.
constexpr std::nullopt_t keep = std::nullopt;

// The smallest mode bins 2 x 4 and its line size of 720 is twice the frame width.
constexpr std::array<RegisterBlockMode, 3> joskaModes{{
    // rule               size          bin   line  lines  offset  chunk      byte34
    {{360, 263, false}, {360, 263}, 2, 4, 720, 263, keep, 94720, 200},
    {{720, 525, false}, {720, 525}, 2, 2, 720, 525, keep, 756736, keep},
    {otherwise, {1436, 1050}, 1, 1, 1436, 1050, keep, 3015680, keep},
}};

constexpr std::array<RegisterBlockMode, 3> kelmoModes{{
    {{832, 508, false}, {832, 508}, 2, 4, 1664, 508, 0, 1690624, keep},
    {{1664, 1015, false}, {1664, 1015}, 2, 2, 1664, 1015, 1120, 26624, keep},
    {otherwise, {3328, 2030}, 1, 1, 3328, 2030, 1200, 26624, keep},
}};

// LORVA and MIRVA; the 1792 x 1292 mode reads 1287 lines.
constexpr std::array<RegisterBlockMode, 4> lorvaModes{{
    {{896, 644, false}, {896, 644}, 4, 4, 896, 644, keep, 1024, keep},
    {{1196, 858, false}, {1196, 858}, 3, 3, 1196, 858, keep, 1024, keep},
    {{1792, 1292, false}, {1792, 1292}, 2, 2, 1792, 1287, keep, 7168, keep},
    {otherwise, {3584, 2574}, 1, 1, 3584, 2574, keep, 7168, keep},
}};

constexpr std::array<RegisterBlockMode, 3> nestoModes{{
    {{712, 560, false}, {712, 560}, 2, 4, 1424, 560, 0, 1594880, keep},
    {{1536, 1120, false}, {1536, 1120}, 2, 2, 1536, 1120, 1035, 15360, keep},
    {otherwise, {3072, 2240}, 1, 1, 3072, 2240, 1035, 61440, keep},
}};

}  // namespace

// The result points into a static table. Each table ends in a catch-all row, so a listed code gets
// a mode for any size.
const RegisterBlockMode* pickRegisterBlockMode(CameraTypeCode code, int32_t w, int32_t h) {
    switch (code) {
        case type::joska:
            return &pickRow(joskaModes, w, h);
        case type::kelmo:
            return &pickRow(kelmoModes, w, h);
        case type::lorva:
            return &pickRow(lorvaModes, w, h);
        case type::nesto:
            return &pickRow(nestoModes, w, h);
        default:
            return nullptr;
    }
}

}  // namespace kelvarin
