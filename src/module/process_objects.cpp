// The library's process-wide objects, in the order they are made when the module is loaded.
// C++ makes the objects of one file in the order they are defined and destroys them in the
// reverse order, so this file fixes both orders; objects that live as function statics
// elsewhere are made here by their first use, in their place.
#include <tessel/global_data.h>
#include <tessel/thread_mgr.h>

#include <new>

#include "errors/module_log.h"
#include "host/global_state.h"
#include "host/tls_slot_table.h"
#include "module/module_state.h"
#include "module/tessel_module.h"
#include "util/col_index_table.h"

namespace {

// 1. Base-module data: the module handle and its resources are the loader's and need no
//    object of ours.
// 2. The colour index tables (empty until the first lookup fills them).
const bool g_colour_tables_made = (tessel::util::colour_table(), true);
// 3. The shared wide-string manager: CStringW needs none.

}  // namespace

// 4. The function log's lock with the library's own log object.
tessel::errors::ModuleLog tessel::errors::g_module_log;

namespace {
// 5. COM-module data: the object map is constant (tessel_module.cpp); its lock is the module
//    object's own (10).
// 6. The empty COM references of CQvGlobalData.
tessel::host::GlobalState g_global_state;
// 7. The BSTR constants "Draft", "DraftDB", "Profile", "Session", "Support".
tessel::host::BstrConstants g_bstr_constants;
}  // namespace

// 8. The job manager, with the job lock and GlobalDraw_section.
CThreadMgr CQvGlobalData::s_ThreadMgr;

namespace {
// Set by the module object (10) while it exists; constant-initialised, so it is null before.
CTesselModule* g_module_instance = nullptr;
// 9. The TLS slot table.
const bool g_slot_table_made = (tessel::host::slot_table(), true);
// 10. The module object.
CTesselModule g_module;
}  // namespace

// 11. The job list.
std::vector<ZJob*> CThreadMgr::m_vectJob;

CTesselModule* CTesselModule::instance() { return g_module_instance; }
void CTesselModule::set_instance(CTesselModule* module) { g_module_instance = module; }

namespace tessel::host {

GlobalState& global_state() { return g_global_state; }
const BstrConstants& bstr_constants() { return g_bstr_constants; }

}  // namespace tessel::host

namespace tessel::module {

bool module_ready() { return g_bstr_constants.made && CTesselModule::instance() != nullptr; }

}  // namespace tessel::module
