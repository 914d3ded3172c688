// The state behind CQvGlobalData and the five BSTR constants. Both objects are defined with
// the library's other process-wide objects (module/process_objects.cpp), which fixes when they
// are made and destroyed.
#pragma once

#include <tessel/win32.h>

#include "host/com_ref.h"

class QvProduct;
class QvDwgFileInfoCache;

namespace tessel::host {

struct GlobalState {
  void* frm_assembly = nullptr;
  ComRef locator;
  ComRef font_library;
  ComRef print_manager;
  ComRef palette;
  ComRef draft_factory;
  ComRef file_config;
  ComRef pdf_password_manager;
  ComRef config_option;
  ComRef dim3d_reborner;
  CRITICAL_SECTION font_library_lock{};
  bool font_library_lock_made = false;
  double dpi_scale = 1.0;
  int nurbs_display = 0;
  QvProduct* product = nullptr;
  QvDwgFileInfoCache* dwg_file_info_cache = nullptr;

  ~GlobalState();
};

// "Draft", "DraftDB", "Profile", "Session" and "Support", made in that order. `made` is false
// when one of them could not be allocated; the module then refuses to load.
struct BstrConstants {
  BSTR draft = nullptr;
  BSTR draft_db = nullptr;
  BSTR profile = nullptr;
  BSTR session = nullptr;
  BSTR support = nullptr;
  bool made = false;

  BstrConstants();
  ~BstrConstants();
  BstrConstants(const BstrConstants&) = delete;
  BstrConstants& operator=(const BstrConstants&) = delete;
};

GlobalState& global_state();
const BstrConstants& bstr_constants();

// The DPI scale rule of Initialize: dpi / 96 in single precision, and a scale above 1.0 but
// below 1.1 counts as 1.0.
//   96 => 1.0   100 => 1.0   106 => 1.104166...   120 => 1.25   144 => 1.5
double dpi_scale_from(int dpi);

}  // namespace tessel::host
