// The slot table behind CQvTlsIndex.
#pragma once

#include <tessel/tls_index.h>

#include <map>

namespace tessel::host {

std::map<CQvTlsIndex::TLSINDEX, unsigned long>& slot_table();

}  // namespace tessel::host
