// The host's COM components that the library creates and calls: their class identifiers and
// the three interfaces it calls methods of. A host implements these classes; the library
// relies only on the methods named below (the others are the host's own, declared here so
// that the virtual tables line up).
#pragma once

#include <tessel/win32.h>

// Class identifiers of the components CQvGlobalData creates (CoCreateInstance, in-process).
// {512BFD24-830B-4BF6-8F84-8FAB3E63CE62}
inline constexpr CLSID CLSID_QvComponentFactoryLocator = {
    0x512BFD24, 0x830B, 0x4BF6, {0x8F, 0x84, 0x8F, 0xAB, 0x3E, 0x63, 0xCE, 0x62}};
// {F7CECD1F-EE09-42DB-B103-38AC3ED35F7B}
inline constexpr CLSID CLSID_QvFontLibrary = {
    0xF7CECD1F, 0xEE09, 0x42DB, {0xB1, 0x03, 0x38, 0xAC, 0x3E, 0xD3, 0x5F, 0x7B}};
// {4EA976B9-DE12-4F07-A8FA-780793780205}
inline constexpr CLSID CLSID_QvPrintManager = {
    0x4EA976B9, 0xDE12, 0x4F07, {0xA8, 0xFA, 0x78, 0x07, 0x93, 0x78, 0x02, 0x05}};
// {FF4DBE0A-D648-4713-9922-B8842BD769AD}
inline constexpr CLSID CLSID_QvGiPalette = {
    0xFF4DBE0A, 0xD648, 0x4713, {0x99, 0x22, 0xB8, 0x84, 0x2B, 0xD7, 0x69, 0xAD}};
// {52D86660-A9FB-4B1A-AEAE-EBF4F8AB5D6A}
inline constexpr CLSID CLSID_QvDraftAPIFactory = {
    0x52D86660, 0xA9FB, 0x4B1A, {0xAE, 0xAE, 0xEB, 0xF4, 0xF8, 0xAB, 0x5D, 0x6A}};
// {B34287D1-E914-4307-B8FC-925E78896C05}
inline constexpr CLSID CLSID_QvFileFaleCfg = {
    0xB34287D1, 0xE914, 0x4307, {0xB8, 0xFC, 0x92, 0x5E, 0x78, 0x89, 0x6C, 0x05}};
// {B3A9C14E-511E-401C-BEA0-ADE04F9B4567}
inline constexpr CLSID CLSID_QvPDFPwdManager = {
    0xB3A9C14E, 0x511E, 0x401C, {0xBE, 0xA0, 0xAD, 0xE0, 0x4F, 0x9B, 0x45, 0x67}};

// {C301925E-A643-41D9-8567-A43BB9055576}
inline constexpr IID IID_IQvClassFactoryLookup = {
    0xC301925E, 0xA643, 0x41D9, {0x85, 0x67, 0xA4, 0x3B, 0xB9, 0x05, 0x55, 0x76}};
// {48B88845-B384-4E56-BBBE-AA6581D922E3}
inline constexpr IID IID_IQvDraftAPIFactory = {
    0x48B88845, 0xB384, 0x4E56, {0xBB, 0xBE, 0xAA, 0x65, 0x81, 0xD9, 0x22, 0xE3}};
// {9E196DD7-F5AB-4DAE-8CF3-F9FA90329F4C}
inline constexpr IID IID_IQvCfgInternalOption = {
    0x9E196DD7, 0xF5AB, 0x4DAE, {0x8C, 0xF3, 0xF9, 0xFA, 0x90, 0x32, 0x9F, 0x4C}};

// The component factory locator's lookup interface. The library calls GetClassFactory only
// (the fifth method after IDispatch's), for the getters CQvGlobalData::GetDftDbCF and the like.
struct IQvClassFactoryLookup : IDispatch {
  STDMETHOD(RegisterClassFactory)(BSTR category, BSTR name, IUnknown* factory) = 0;
  STDMETHOD(RevokeClassFactory)(BSTR category, BSTR name) = 0;
  STDMETHOD(GetCategoryCount)(LONG* count) = 0;
  STDMETHOD(GetFactoryCount)(BSTR category, LONG* count) = 0;
  // Stores in *factory the class factory registered under `category` and `name`, with one
  // reference for the caller.
  STDMETHOD(GetClassFactory)(BSTR category, BSTR name, IUnknown** factory) = 0;
protected:
  ~IQvClassFactoryLookup() = default;
};

// The drawing interface factory. The library calls InitFactory once from
// CQvGlobalData::Initialize and CreateDraftAPI for CQvGlobalData::GenDraftAPI.
struct IQvDraftAPIFactory : IDispatch {
  STDMETHOD(InitFactory)() = 0;
  STDMETHOD(ResetFactory)() = 0;
  STDMETHOD(CreateDraftAPI)(GUID* clsid, wchar_t* text1, wchar_t* text2, IUnknown* context,
                            IUnknown** result) = 0;
protected:
  ~IQvDraftAPIFactory() = default;
};

// The configuration-option object that the host deposits with
// CQvGlobalData::SetCfgInternalOption. The library calls GetInternalOption only: it stores
// the text of the option `name` in *value (a BSTR the caller frees), or fails.
struct IQvCfgInternalOption : IDispatch {
  STDMETHOD(GetInternalOption)(const wchar_t* name, BSTR* value) = 0;
  STDMETHOD(SetInternalOption)(const wchar_t* name, BSTR value) = 0;
protected:
  ~IQvCfgInternalOption() = default;
};
