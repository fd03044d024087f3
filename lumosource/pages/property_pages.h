// Creation functions of the four property pages, as the class-factory template table uses them.
#pragma once

#include "../dshow_base/unknown.h"

CUnknown* WINAPI CreateLumoSourceGeneralPage(LPUNKNOWN outer, HRESULT* result);
CUnknown* WINAPI CreateLumoSourceAboutPage(LPUNKNOWN outer, HRESULT* result);
CUnknown* WINAPI CreateLumoSourceLineNoisePage(LPUNKNOWN outer, HRESULT* result);
CUnknown* WINAPI CreateLumoSourceFormatPage(LPUNKNOWN outer, HRESULT* result);
