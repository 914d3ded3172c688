// CQvGlobalData: the library's process-wide registry of host services, all static.
#pragma once

#include <tessel/export.h>
#include <tessel/thread_mgr.h>

class TESSEL_API CQvGlobalData {
public:
  // Compares the leading dotted components of two version texts by numeric value; see
  // version_compare.cpp for the exact rules. *result := 1 equal, 2 first lower, 3 first higher.
  // Returns 1 when a comparison was made, 0 when not (a text empty or without a dot, or no
  // result variable); *result is written only on 1. Null texts count as empty.
  static int VersionCompare(wchar_t* first, wchar_t* second, long* result);

  // The one job manager, constructed when the library is loaded.
  static CThreadMgr s_ThreadMgr;
};
