// Server registration of the template table: each class under HKEY_CLASSES_ROOT\CLSID as an
// in-process server of this module, and the filters with setup data through the filter mapper.
#pragma once

#include <windows.h>

#include "setup_data.h"

HRESULT AMovieDllRegisterServer2(BOOL doRegister);
// Registers or unregisters one filter's setup data in the default filter category, through
// IFilterMapper2 or, when that cannot be created, IFilterMapper.
HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* setup, BOOL doRegister);
