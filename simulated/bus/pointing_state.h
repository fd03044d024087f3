// Inside the bus: back to the pointing of KELVARIN_SIM_POINTING (or none), as a new configuration does.
#pragma once

void simbus_reset_pointing();
