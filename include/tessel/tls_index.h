// CQvTlsIndex: a process-wide registry of thread-local storage slot numbers under keys that
// the host's modules share. It only keeps numbers; it never touches thread-local storage.
#pragma once

#include <cstdint>

#include <tessel/export.h>

class TESSEL_API CQvTlsIndex {
public:
  // The keys are the host's: it gives its own values (any 32-bit signed number) this type.
  // Keys are ordered as signed numbers.
  enum TLSINDEX : std::int32_t {};

  // Registers `slot` under `key` unless the key is registered already (then the stored number
  // stays). Returns 1.
  static int SetTlsIndex(TLSINDEX key, unsigned long slot);
  // Stores the number of `key` in *slot and returns 1; when the key is absent stores 0xFFFFFFFF
  // (TLS_OUT_OF_INDEXES) and returns 0. A null `slot` receives nothing.
  static int GetTlsIndex(TLSINDEX key, unsigned long* slot);
  // Removes the entry of `key`, if any.
  static void RemoveTlsIndex(TLSINDEX key);
};
