// Fuzzes the compound file reader and, on what it accepts, the writer: every element is
// walked and every stream read; then one stream is changed and the file committed, and the
// committed bytes must open again with the same content.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "storage/compound_file.h"
#include "storage/memory_medium.h"

namespace cfb = tessel::storage;

namespace {

constexpr DWORD kElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadElement = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Name => content of every stream below `storage`, paths joined with '/'.
void walk(IStorage* storage, const std::u16string& prefix, int depth,
          std::vector<std::pair<std::u16string, std::string>>& out) {
  if (depth > 300) std::abort();  // the reader bounds nesting well below this
  IEnumSTATSTG* elements = nullptr;
  if (FAILED(storage->EnumElements(0, nullptr, 0, &elements))) return;
  STATSTG st{};
  ULONG fetched = 0;
  while (elements->Next(1, &st, &fetched) == S_OK) {
    std::u16string name(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    if (st.type == STGTY_STREAM) {
      IStream* s = nullptr;
      if (FAILED(storage->OpenStream(name.c_str(), nullptr, kReadElement, 0, &s))) continue;
      std::string content(static_cast<std::size_t>(st.cbSize.QuadPart), '\0');
      ULONG got = 0;
      if (SUCCEEDED(s->Read(content.data(), static_cast<ULONG>(content.size()), &got))) {
        content.resize(got);
        out.emplace_back(prefix + name, std::move(content));
      }
      s->Release();
    } else {
      IStorage* sub = nullptr;
      if (FAILED(storage->OpenStorage(name.c_str(), nullptr, kReadElement, nullptr, 0, &sub))) continue;
      walk(sub, prefix + name + u"/", depth + 1, out);
      sub->Release();
    }
  }
  elements->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto medium = std::make_unique<storage_test::MemoryMedium>(std::string(reinterpret_cast<const char*>(data), size));
  storage_test::MemoryMedium* bytes = medium.get();
  IStorage* root = nullptr;
  if (FAILED(cfb::open_storage(std::move(medium), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, u"fuzz", &root)))
    return 0;
  std::vector<std::pair<std::u16string, std::string>> before;
  walk(root, u"", 0, before);

  // Change one root stream (or add one), commit, and read the result back.
  IStream* s = nullptr;
  if (SUCCEEDED(root->CreateStream(u"Workbook", STGM_CREATE | kElement, 0, 0, &s))) {
    s->Write("fuzz", 4, nullptr);
    s->Release();
  }
  if (FAILED(root->Commit(STGC_DEFAULT))) {
    root->Release();
    return 0;
  }
  std::vector<std::pair<std::u16string, std::string>> expected;
  walk(root, u"", 0, expected);
  const std::string committed = bytes->bytes();
  root->Release();

  IStorage* again = nullptr;
  if (FAILED(cfb::open_storage(std::make_unique<storage_test::MemoryMedium>(committed), STGM_READ | STGM_SHARE_EXCLUSIVE,
                               u"again", &again)))
    std::abort();  // the writer produced a file its reader refuses
  std::vector<std::pair<std::u16string, std::string>> after;
  walk(again, u"", 0, after);
  again->Release();
  if (after != expected) std::abort();
  return 0;
}
