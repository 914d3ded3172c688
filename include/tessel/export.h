// The one export macro of the public API: everything else in the library stays hidden.
#pragma once

#if defined(TESSEL_STATIC_LINK)
#  define TESSEL_API
#elif defined(_WIN32)
#  if defined(TESSEL_BUILDING)
#    define TESSEL_API __declspec(dllexport)
#  else
#    define TESSEL_API __declspec(dllimport)
#  endif
#else
#  define TESSEL_API __attribute__((visibility("default")))
#endif

// The COM runtime subset that the POSIX build carries in place of ole32 and oleaut32
// (declared in win32.h). On Windows those functions are the system's own.
#if defined(TESSEL_STATIC_LINK) || defined(_WIN32)
#  define TESSEL_COM_API
#else
#  define TESSEL_COM_API __attribute__((visibility("default")))
#endif
