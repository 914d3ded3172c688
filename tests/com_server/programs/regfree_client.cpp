// Creates the stream filer with no registry entries: through the application manifest this
// program carries, or (TESSEL_ACTIVATE_DLL_MANIFEST) through the manifest inside Tessel.dll,
// activated by hand. Saves a number through the filer and checks the bytes. Exit code 0 when
// everything worked; each step is printed.
#include <tessel/filer.h>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

namespace {

// Creates the filer by CLSID, lets it save one number into a memory stream and compares the
// stream's memory with the expected bytes. main enters COM first, and in the manifest build
// activates the DLL's context around the work, because the context active during CoCreateInstance
// is what lets the class be found. A failed check is printed and becomes exit code 1; a missing
// path argument gives 2.
int fail(const char* what, HRESULT hr) {
  std::printf("%s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
  return 1;
}

int use_filer() {
  IQvFiler* filer = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_QvIStreamFiler, nullptr, CLSCTX_INPROC_SERVER, IID_IQvFiler,
                                reinterpret_cast<void**>(&filer));
  if (FAILED(hr)) return fail("CoCreateInstance(CLSID_QvIStreamFiler)", hr);
  std::printf("CoCreateInstance: ok\n");
  IStream* stream = nullptr;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(hr)) return fail("CreateStreamOnHGlobal", hr);
  filer->Attach(reinterpret_cast<LONG_PTR>(stream));
  filer->SaveLong(0x01020304);
  // Starts at zero, so a Detach that hands nothing back fails the comparison below.
  LONG_PTR detached = 0;
  filer->Detach(&detached);
  filer->Release();
  // The handle still belongs to the stream, so the bytes are compared before the stream is
  // released.
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream, &memory);
  // The low byte comes first: 0x01020304 is stored as 04 03 02 01.
  const unsigned char expected[4] = {0x04, 0x03, 0x02, 0x01};
  // The block may be larger than the stream's contents, so its size is only a lower bound check.
  bool same = memory != nullptr && GlobalSize(memory) >= 4 &&
              std::memcmp(GlobalLock(memory), expected, 4) == 0;
  if (memory != nullptr) GlobalUnlock(memory);
  stream->Release();
  if (!same || detached != reinterpret_cast<LONG_PTR>(stream)) {
    std::printf("saved bytes or detached stream wrong\n");
    return 1;
  }
  std::printf("SaveLong: 04 03 02 01\n");
  CLSID clsid{};
  // This result is printed for information and does not change the exit code.
  hr = CLSIDFromProgID(L"Tessel.QvIStreamFiler.1", &clsid);
  // A GUID in braces takes 38 characters and the terminating zero, so 40 is enough.
  wchar_t text[40] = L"";
  StringFromGUID2(clsid, text, 40);
  std::printf("CLSIDFromProgID(Tessel.QvIStreamFiler.1): 0x%08lx %ls\n",
              static_cast<unsigned long>(hr), text);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = 0;
#if defined(TESSEL_ACTIVATE_DLL_MANIFEST)
  if (argc < 2) {
    std::printf("usage: regfree_dll_manifest PATH-OF-Tessel.dll\n");
    return 2;
  }
  ACTCTXW context{};
  context.cbSize = sizeof context;
  // Without this flag lpResourceName would be ignored.
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = argv[1];
  context.lpResourceName = MAKEINTRESOURCEW(2);
  HANDLE handle = CreateActCtxW(&context);
  if (handle == INVALID_HANDLE_VALUE) {
    std::printf("CreateActCtxW(Tessel.dll, 2) failed: error %lu\n", GetLastError());
    return 1;
  }
  ULONG_PTR cookie = 0;
  // Activation holds for the calling thread, so the filer is created on this same thread.
  if (!ActivateActCtx(handle, &cookie)) {
    std::printf("ActivateActCtx failed: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("activated the manifest of Tessel.dll\n");
  result = use_filer();
  // The cookie undoes this activation, and only then is the handle given up.
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(handle);
#else
  (void)argc;
  (void)argv;
  result = use_filer();
#endif
  CoUninitialize();
  return result;
}
