// Windows delivers crashes as structured exceptions, not signals: there is nothing to convert.
#include <tessel/signal_exception.h>

EXCEPTION_POINTERS* TesselExceptionPointersFromSignal(int, const void*, const void*,
                                                      TesselSignalException*) {
  return nullptr;
}
