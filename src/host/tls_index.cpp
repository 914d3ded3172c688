// The slot table behind CQvTlsIndex. It has no lock: registration belongs to start-up and
// shut-down, and lookups are safe while nobody registers.
#include <tessel/tls_index.h>

#include <map>

#include "host/tls_slot_table.h"

namespace {

constexpr unsigned long kOutOfIndexes = 0xFFFFFFFFul;

}  // namespace

namespace tessel::host {

// Made on first use, so that a module registering its slot during its own start-up finds it;
// the library's start-up makes it in its place among the process-wide objects.
std::map<CQvTlsIndex::TLSINDEX, unsigned long>& slot_table() {
  static std::map<CQvTlsIndex::TLSINDEX, unsigned long> table;
  return table;
}

}  // namespace tessel::host

using tessel::host::slot_table;

int CQvTlsIndex::SetTlsIndex(TLSINDEX key, unsigned long slot) {
  slot_table().emplace(key, slot);
  return 1;
}

int CQvTlsIndex::GetTlsIndex(TLSINDEX key, unsigned long* slot) {
  auto& table = slot_table();
  auto it = table.find(key);
  bool found = it != table.end();
  if (slot != nullptr) *slot = found ? it->second : kOutOfIndexes;
  return found ? 1 : 0;
}

void CQvTlsIndex::RemoveTlsIndex(TLSINDEX key) { slot_table().erase(key); }
