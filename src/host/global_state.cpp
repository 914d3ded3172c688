// The BSTR constants and the release of what CQvGlobalData still holds at unload.
#include "host/global_state.h"

namespace tessel::host {
namespace {

BSTR make(const char16_t* text) { return SysAllocString(reinterpret_cast<const OLECHAR*>(text)); }

}  // namespace

GlobalState::~GlobalState() {
  // The references go with their ComRef members; the lock is ours to delete.
  if (font_library_lock_made) DeleteCriticalSection(&font_library_lock);
  font_library_lock_made = false;
}

BstrConstants::BstrConstants() {
  draft = make(u"Draft");
  draft_db = make(u"DraftDB");
  profile = make(u"Profile");
  session = make(u"Session");
  support = make(u"Support");
  made = draft && draft_db && profile && session && support;
}

BstrConstants::~BstrConstants() {
  for (BSTR text : {support, session, profile, draft_db, draft}) SysFreeString(text);
}

}  // namespace tessel::host
