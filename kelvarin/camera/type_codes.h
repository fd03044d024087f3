// The closed catalogue of camera models: type codes and the families the exports switch on.
#pragma once

#include <cstdint>

namespace kelvarin {

using CameraTypeCode = int32_t;

namespace type {
constexpr CameraTypeCode none = -1;
constexpr CameraTypeCode eskar = 0;
constexpr CameraTypeCode cirma = 1;
constexpr CameraTypeCode delvo = 2;
constexpr CameraTypeCode fenro = 3;
constexpr CameraTypeCode galdi = 10;
constexpr CameraTypeCode irvel = 20;
constexpr CameraTypeCode balor = 51;
constexpr CameraTypeCode arden1 = 52;  // ARDEN, EEPROM sub-type 1
constexpr CameraTypeCode arden6 = 53;  // sub-type 6
constexpr CameraTypeCode arden2 = 54;  // sub-type 2
constexpr CameraTypeCode arden9 = 55;  // sub-type 9
constexpr CameraTypeCode halvix = 110;
constexpr CameraTypeCode joska = 220;
constexpr CameraTypeCode kelmo = 385;
constexpr CameraTypeCode lorva = 390;  // also its variant MIRVA
constexpr CameraTypeCode nesto = 694;
}  // namespace type

// Legacy CCD family: configured by the legacy parameter request and short interrupt commands.
constexpr bool isLegacyCcd(CameraTypeCode code) {
    return code == type::eskar || code == type::cirma || code == type::delvo || code == type::fenro ||
           code == type::galdi || code == type::irvel;
}
// Register-block CCD family: configured by the CcdRegisterBlock sent at live start.
constexpr bool isRegisterBlockCcd(CameraTypeCode code) {
    return code == type::joska || code == type::kelmo || code == type::lorva || code == type::nesto;
}
// ARDEN cameras driven through the Lumo library.
constexpr bool isLumoCamera(CameraTypeCode code) { return code >= type::arden1 && code <= type::arden9; }

}  // namespace kelvarin
