// Helpers for the structured-storage tests: OLE names and paths, a releasing pointer, whole
// stream reads and writes, and the olefile/gsf peers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/storage.h"
#include "support/peer.h"

namespace storage_test {

using OleString = std::basic_string<OLECHAR>;

inline OleString ole(std::string_view ascii) { return OleString(ascii.begin(), ascii.end()); }

// OLECHAR is wchar_t on Windows and char16_t elsewhere; the path follows it.
template <class Char = OLECHAR>
std::basic_string<Char> ole_path(const std::filesystem::path& path) {
  if constexpr (std::is_same_v<Char, char16_t>)
    return path.u16string();
  else
    return path.wstring();
}

// Owns one COM reference.
template <class T>
class Ref {
public:
  Ref() = default;
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }

private:
  T* p_ = nullptr;
};

constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Deterministic bytes that differ from sector to sector.
inline std::string pattern(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 16);
  }
  return out;
}

inline HRESULT create_file(const std::filesystem::path& path, Ref<IStorage>& root) {
  return StgCreateDocfile(ole_path(path).c_str(), kCreateMode, 0, root.out());
}
inline HRESULT open_file(const std::filesystem::path& path, Ref<IStorage>& root,
                         DWORD mode = kWriteMode) {
  return StgOpenStorage(ole_path(path).c_str(), nullptr, mode, nullptr, 0, root.out());
}

// Creates (or replaces) a stream and writes `bytes` in one call.
inline HRESULT write_stream(IStorage* storage, std::string_view name, const std::string& bytes) {
  Ref<IStream> s;
  HRESULT hr = storage->CreateStream(ole(name).c_str(), kCreateMode, 0, 0, s.out());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (SUCCEEDED(hr) && written != bytes.size()) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = s->Commit(STGC_DEFAULT);
  return hr;
}

// The whole stream, read the way the workbook reads it: Stat for the size, one Read.
inline HRESULT read_stream(IStorage* storage, std::string_view name, std::string& out) {
  Ref<IStream> s;
  HRESULT hr = storage->OpenStream(ole(name).c_str(), nullptr, kReadMode, 0, s.out());
  if (FAILED(hr)) return hr;
  STATSTG st{};
  hr = s->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  out.assign(static_cast<std::size_t>(st.cbSize.QuadPart), '\0');
  ULONG got = 0;
  hr = s->Read(out.data(), static_cast<ULONG>(out.size()), &got);
  if (SUCCEEDED(hr) && got != out.size()) hr = E_FAIL;
  return hr;
}

inline Ref<IStorage> sub_storage(IStorage* parent, std::string_view name, bool create) {
  Ref<IStorage> s;
  HRESULT hr = create ? parent->CreateStorage(ole(name).c_str(), kCreateMode, 0, 0, s.out())
                      : parent->OpenStorage(ole(name).c_str(), nullptr, kWriteMode, nullptr, 0, s.out());
  EXPECT_EQ(S_OK, hr) << name;
  return s;
}

// One stream as a peer should find it: its path inside the file ("Dir/Stream") and content.
struct ExpectedStream {
  std::string path;
  std::string bytes;
};

// Writes `streams` into `root`, creating the storages their paths name.
void write_tree(IStorage* root, const std::vector<ExpectedStream>& streams);
// Reads `streams` back from `root` through the same calls and compares.
void expect_tree(IStorage* root, const std::vector<ExpectedStream>& streams);

// Has olefile list the file's streams and compare each with `expected` (the list must match
// exactly), and gsf cat each one. Runs now on Linux, after the suite under Wine. The expected
// bytes go beside the file, or into `scratch` when given.
void expect_peers_read(const std::filesystem::path& file, const std::vector<ExpectedStream>& expected,
                       const std::string& what, const std::filesystem::path& scratch = {});

// Has olefile compare one stream of `file` with the bytes in `bytes_file`.
void expect_olefile_stream(const std::filesystem::path& file, const std::string& stream,
                           const std::filesystem::path& bytes_file, const std::string& what);

// Has olefile check that `file` holds exactly the storages and streams of `original`, byte for
// byte (`original` read leniently, `file` strictly).
void expect_olefile_same(const std::filesystem::path& original, const std::filesystem::path& file,
                         const std::string& what);

}  // namespace storage_test
