// CQvGlobalData: the library's process-wide registry of host services, all static. The host
// calls Initialize once with its frame assembly and Uninitialize before it shuts down; the
// components made in between are the host's own COM classes (<tessel/host_components.h>).
//
// Results: 1 for success, 0 for failure. A getter taking IUnknown** stores the object with one
// new reference for the caller (null when there is none); GetCfgInternalOption alone adds no
// reference. Setters keep one reference and release the object they replace.
#pragma once

#include <cstdint>
#include <list>

#include <tessel/export.h>
#include <tessel/thread_mgr.h>
#include <tessel/win32.h>

struct IQvFiler;
class QvProduct;           // the host's; the library only keeps the pointer
class QvDwgFileInfoCache;  // the host's; the library only keeps the pointer

class TESSEL_API CQvGlobalData {
public:
  CQvGlobalData& operator=(const CQvGlobalData& other);  // no state: does nothing
  CQvGlobalData& operator=(CQvGlobalData&& other);       // no state: does nothing

  // Creates, in this order, the component factory locator, the font library, the print
  // manager, the palette and the drawing interface factory, and measures the DPI scale.
  // Returns 1 when all five were created; 0 leaves in place what was made before the failure.
  static int Initialize(void* frmAssembly);
  // Releases what Initialize made and the configuration-option object, deletes the font
  // library lock and clears the host's pointers. The 3D rebuild object stays.
  static void Uninitialize();

  static int GetCCFL(IUnknown** out);
  // Class factories from the locator, category "Draft", names "DraftDB", "Profile", "Session"
  // and "Support". Always 1; *out is what the locator stored.
  static int GetDftDbCF(IUnknown** out);
  static int GetProfileCF(IUnknown** out);
  static int GetSessionCF(IUnknown** out);
  static int GetSupportCF(IUnknown** out);
  // Under the font library lock: callable from any thread.
  static int GetFontlib(IUnknown** out);
  static int GetGiPalette(IUnknown** out);
  // Created on first call when not there; 0 (and *out untouched) when that fails.
  static int GetPrintManger(IUnknown** out);
  static int GetFileFaleCfg(IUnknown** out);
  static int GetPDFPwdManager(IUnknown** out);

  static int GetDim3DReborner(IUnknown** out);
  static int SetDim3DReborner(IUnknown* object);
  static IUnknown* GetCfgInternalOption();
  static int SetCfgInternalOption(IUnknown* object);

  // Passes its arguments (a copy of `clsid`) to the drawing interface factory's creation
  // method. Always 1.
  static int GenDraftAPI(GUID clsid, wchar_t* text1, wchar_t* text2, IUnknown* context,
                         IUnknown** result);
  // A new stream filer; 0 when `out` is null or the object cannot be made (*out null then).
  static int GenIStreamFiler(IQvFiler** out);

  // Screen DPI / 96 as measured by Initialize (1.0 before; a scale just above 1.0, below 1.1,
  // counts as 1.0).
  static double GetDPIScale();
  static void SetDPIScale(double scale);
  static int GetNurbsCacheCalBoxDispData();
  static void SetNurbsCacheCalBoxDispData(int value);
  static QvProduct* GetQvProduct();
  static void SetQvProduct(QvProduct* product);
  static QvDwgFileInfoCache* GetQvDwgFileInfoCache();
  static void SetQvDwgFileInfoCache(QvDwgFileInfoCache* cache);
  static void* GetQvFrmAssembly();
  // Per thread: 1 in every thread until that thread sets it.
  static int GetCreateGeObjectImpl();
  static void SetCreateGeObjectImpl(int value);

  // Two distinct fixed identifiers of the host's applications.
  static GUID GetQvAppID();
  static GUID GetEbAppID();

  // Compares the leading dotted components of two version texts by numeric value; see
  // version_compare.cpp for the exact rules. *result := 1 equal, 2 first lower, 3 first higher.
  // Returns 1 when a comparison was made, 0 when not (a text empty or without a dot, or no
  // result variable); *result is written only on 1. Null texts count as empty.
  static int VersionCompare(wchar_t* first, wchar_t* second, long* result);

  // The host's; Uninitialize deletes the list and clears the pointer.
  static std::list<std::uint64_t>* s_pLstSceneDocData;

  // The one job manager, constructed when the library is loaded.
  static CThreadMgr s_ThreadMgr;
};
