// The globals records that formatting reads and appends (FONT, FORMAT, XF), wherever the
// record layer currently declares them.
#pragma once

#if __has_include("tessel/xls_records.h")
#include "tessel/xls_records.h"
#else
#include "xls/globals_records.h"
#endif
