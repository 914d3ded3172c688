// The library's one job manager. Its construction brings the job lock and GlobalDraw_section
// into being; its destruction at unload deletes them.
#include <tessel/global_data.h>

CThreadMgr CQvGlobalData::s_ThreadMgr;
