// Resource numbers of LumoSource's dialogs, strings and bitmaps.
#pragma once

#define IDS_GENERAL_TITLE 102
#define IDS_FORMAT_TITLE 103
#define IDS_ABOUT_TITLE 105
#define IDS_LINE_NOISE_TITLE 110

#define IDD_GENERAL_PAGE 107
#define IDD_FORMAT_PAGE 108
#define IDD_LINE_NOISE_PAGE 109
#define IDD_ABOUT_PAGE 111
