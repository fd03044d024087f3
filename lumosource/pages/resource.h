// Resource numbers of LumoSource's dialogs, strings, bitmaps and page controls.
#pragma once

// Page titles.
#define IDS_GENERAL_TITLE 102
#define IDS_FORMAT_TITLE 103
#define IDS_ABOUT_TITLE 105
#define IDS_LINE_NOISE_TITLE 110

// Dialogs.
#define IDD_GENERAL_PAGE 107
#define IDD_FORMAT_PAGE 108
#define IDD_LINE_NOISE_PAGE 109
#define IDD_ABOUT_PAGE 111

// Bitmaps: the grey ramp under the colour look-up choice, and the About picture.
#define IDB_GREY_RAMP 107
#define IDB_ABOUT 115

// General page.
#define IDC_EXPOSURE_SLIDER 1004
#define IDC_AUTO_EXPOSURE 1006
#define IDC_EXPOSURE_EDIT 1007
#define IDC_GAIN_SLIDER 1008
#define IDC_EXPOSURE_UNIT 1009
#define IDC_GAIN_EDIT 1010
#define IDC_GAMMA_SLIDER 1011
#define IDC_GAMMA_EDIT 1012
#define IDC_USB_TRAFFIC_SLIDER 1013
#define IDC_USB_TRAFFIC_EDIT 1014
#define IDC_HIGH_SPEED 1017

// Video Format page.
#define IDC_RESOLUTION 1002
#define IDC_COLOR_LUT_CHOICE 1003
#define IDC_COLOR_SPACE 1005
#define IDC_COLOR_LUT 1016

// Line Noise Removal page.
#define IDC_LINE_NOISE 1015

// About page.
#define IDC_ABOUT_PICTURE 1022
#define IDC_ABOUT_LINK 1023

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
