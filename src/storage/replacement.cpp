// FileReplacement: a sibling file with a name nobody else uses, and the switch-over.
#include "storage/replacement.h"

#include <cstdint>
#include <cstdio>

#include "platform/fs.h"
#include "platform/secure_random.h"
#include "platform/storage_medium.h"
#include "platform/text.h"
#include "storage/ole_text.h"

namespace tessel::storage {
namespace {

constexpr int kNameAttempts = 16;

//   "C:\\books\\a.xls" => "C:\\books\\a.xls.~1f2e3d4c.tmp"
std::wstring sibling_name(const std::wstring& target) {
  std::uint32_t tag = 0;
  if (!platform::secure_random(&tag, sizeof tag)) {
    static std::uint32_t counter = 0;
    tag = ++counter;
  }
  wchar_t suffix[32];
  std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".~%08x.tmp", static_cast<unsigned>(tag));
  return target + suffix;
}

}  // namespace

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) platform::remove_file(temporary_);
}

HRESULT FileReplacement::begin(IStorage** storage) {
  if (storage == nullptr) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (target_.empty()) return STG_E_INVALIDNAME;
  HRESULT hr = STG_E_FILEALREADYEXISTS;
  for (int attempt = 0; attempt < kNameAttempts && hr == STG_E_FILEALREADYEXISTS; ++attempt) {
    const std::wstring name = sibling_name(target_);
    const std::u16string ole = platform::to_utf16(name);
    hr = StgCreateDocfile(ole_ptr(ole), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_FAILIFTHERE,
                          0, storage);
    if (SUCCEEDED(hr)) temporary_ = name;
  }
  return hr;
}

HRESULT FileReplacement::finish(IStorage*& storage, DWORD mode, IStorage** reopened) {
  if (reopened != nullptr) *reopened = nullptr;
  if (storage == nullptr || temporary_.empty()) return E_UNEXPECTED;
  HRESULT hr = storage->Commit(STGC_DEFAULT);
  storage->Release();
  storage = nullptr;
  if (FAILED(hr)) return hr;
  hr = platform::replace_storage_file(temporary_, target_, platform::storage_commit_is_durable());
  if (FAILED(hr)) return hr;
  temporary_.clear();
  if (reopened == nullptr) return S_OK;
  const std::u16string ole = platform::to_utf16(target_);
  return StgOpenStorage(ole_ptr(ole), nullptr, mode, nullptr, 0, reopened);
}

}  // namespace tessel::storage
