// FileReplacement: a sibling file with a name nobody else uses (the one every new file beside
// its target gets), and the switch-over.
#include "storage/replacement.h"

#include "platform/fs.h"
#include "platform/output_file.h"
#include "platform/storage_medium.h"
#include "platform/text.h"
#include "storage/ole_text.h"

namespace tessel::storage {
namespace {

constexpr int kNameAttempts = 16;

}  // namespace

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) platform::remove_file(temporary_);
}

HRESULT FileReplacement::begin(IStorage** storage) {
  if (storage == nullptr) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (target_.empty()) return STG_E_INVALIDNAME;
  HRESULT hr = STG_E_FILEALREADYEXISTS;
  // Seeding `hr` with the collision code lets the first pass run. Only another collision draws a
  // fresh name; any other result ends the loop, and 16 collisions in a row return
  // STG_E_FILEALREADYEXISTS.
  for (int attempt = 0; attempt < kNameAttempts && hr == STG_E_FILEALREADYEXISTS; ++attempt) {
    const std::wstring name = platform::temporary_name_beside(target_);
    const std::u16string ole = platform::to_utf16(name);
    hr = StgCreateDocfile(ole_ptr(ole), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_FAILIFTHERE,
                          0, storage);
    // Recorded only once the file is ours, because the destructor deletes whatever is named here;
    // after a collision that would be someone else's file.
    if (SUCCEEDED(hr)) temporary_ = name;
  }
  return hr;
}

HRESULT FileReplacement::finish(IStorage*& storage, DWORD mode, IStorage** reopened) {
  if (reopened != nullptr) *reopened = nullptr;
  if (storage == nullptr || temporary_.empty()) return E_UNEXPECTED;
  HRESULT hr = storage->Commit(STGC_DEFAULT);
  // The root was opened with exclusive sharing, so it is let go before the file is moved, and also
  // when the commit failed. On either failure `temporary_` stays set and the destructor removes
  // the file.
  storage->Release();
  storage = nullptr;
  if (FAILED(hr)) return hr;
  hr = platform::replace_storage_file(temporary_, target_, platform::storage_commit_is_durable());
  if (FAILED(hr)) return hr;
  // The new file now bears the target's name, so the destructor has nothing left to remove.
  temporary_.clear();
  if (reopened == nullptr) return S_OK;
  const std::u16string ole = platform::to_utf16(target_);
  return StgOpenStorage(ole_ptr(ole), nullptr, mode, nullptr, 0, reopened);
}

}  // namespace tessel::storage
