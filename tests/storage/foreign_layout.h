// A small compound-file builder of the tests' own, laying files out as Tessel's writer never
// does: every chain runs backwards through the file, the directory sits after the data, free
// sectors with leftover bytes lie between chains, the mini sectors run backwards too, and the
// directory tree is a right-leaning list (valid for lookups, though not balanced). The malformed-
// file tests damage its output at the places it reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace storage_test {

struct ForeignStream {
  std::string name;  // ASCII, in the root storage
  std::string bytes;
};

struct ForeignFile {
  std::string bytes;
  // Where things went (sector numbers; mini sector numbers for mini streams).
  std::uint32_t directory_sector = 0;
  std::vector<std::uint32_t> fat_sectors;
  std::uint32_t minifat_sector = 0xFFFFFFFEu;
  std::vector<std::uint32_t> mini_stream;
  std::map<std::string, std::vector<std::uint32_t>> chains;
  std::map<std::string, std::uint32_t> entry;  // directory entry index by name
};

inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
inline void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline std::uint32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
// Byte offset of a sector, and of a directory entry.
inline std::size_t sector_at(std::uint32_t sector) { return (std::size_t{sector} + 1) * 512; }
inline std::size_t entry_at(const ForeignFile& f, std::uint32_t index) {
  return sector_at(f.directory_sector) + 128 * index;  // the directory fits one sector here
}

// Up to three streams (the directory is one sector: root + 3 entries).
inline ForeignFile build_foreign(const std::vector<ForeignStream>& streams) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu, kFat = 0xFFFFFFFDu, kNone = 0xFFFFFFFFu;
  ForeignFile f;
  // Logical sectors in the order they are listed; physical numbers are given in reverse.
  struct Logical {
    std::string content;
    std::uint32_t next_logical;  // kEnd, kFree or the index of the next logical sector
  };
  std::vector<Logical> logical;
  auto add_chain = [&](const std::string& bytes) {
    std::vector<std::uint32_t> ids;
    for (std::size_t at = 0; at < bytes.size() || (at == 0 && bytes.empty()); at += 512) {
      std::string s = bytes.substr(at, 512);
      s.resize(512, '\0');
      ids.push_back(static_cast<std::uint32_t>(logical.size()));
      logical.push_back({s, kEnd});
      if (bytes.empty()) break;
    }
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) logical[ids[i]].next_logical = ids[i + 1];
    return ids;
  };
  auto add_free = [&] { logical.push_back({std::string(512, '\xAB'), kFree}); };

  // Mini stream: mini sectors numbered backwards from the end of the mini stream.
  std::size_t mini_count = 0;
  for (const auto& s : streams)
    if (s.bytes.size() < 4096) mini_count += (s.bytes.size() + 63) / 64;
  std::string mini(mini_count * 64, '\0');
  std::vector<std::uint32_t> minifat(std::max<std::size_t>(128, (mini_count + 127) / 128 * 128), kFree);
  std::map<std::string, std::vector<std::uint32_t>> mini_chains;
  std::uint32_t next_mini = static_cast<std::uint32_t>(mini_count);
  for (const auto& s : streams) {
    if (s.bytes.size() >= 4096 || s.bytes.empty()) continue;
    std::vector<std::uint32_t> chain;
    for (std::size_t at = 0; at < s.bytes.size(); at += 64) {
      const std::uint32_t m = --next_mini;
      chain.push_back(m);
      std::copy_n(s.bytes.begin() + at, std::min<std::size_t>(64, s.bytes.size() - at), mini.begin() + 64 * m);
    }
    for (std::size_t i = 0; i < chain.size(); ++i)
      minifat[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEnd;
    mini_chains[s.name] = chain;
  }

  std::map<std::string, std::vector<std::uint32_t>> regular;
  for (const auto& s : streams)
    if (s.bytes.size() >= 4096) {
      regular[s.name] = add_chain(s.bytes);
      add_free();
    }
  std::vector<std::uint32_t> mini_ids;
  if (!mini.empty()) mini_ids = add_chain(mini);
  add_free();
  std::string minifat_bytes(minifat.size() * 4, '\0');
  for (std::size_t i = 0; i < minifat.size(); ++i) put32(minifat_bytes, 4 * i, minifat[i]);
  std::vector<std::uint32_t> minifat_ids;
  if (!mini.empty()) minifat_ids = add_chain(minifat_bytes);
  const std::uint32_t dir_id = add_chain(std::string(512, '\0')).front();

  const std::uint32_t data = static_cast<std::uint32_t>(logical.size());
  std::uint32_t fat_count = 1;
  while (fat_count * 128 < data + fat_count) ++fat_count;
  auto phys = [&](std::uint32_t id) { return data - 1 - id; };
  auto phys_chain = [&](const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t id : ids) out.push_back(phys(id));
    return out;
  };

  // Directory: root, then the streams in the order given; the tree is a right-leaning list in
  // name order (shorter names first, then by upper case).
  std::vector<std::size_t> sorted(streams.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
    const std::string& x = streams[a].name;
    const std::string& y = streams[b].name;
    return x.size() != y.size() ? x.size() < y.size() : upper(x) < upper(y);
  });
  std::string dir(512, '\0');
  auto entry = [&](std::uint32_t index, const std::string& name, std::uint8_t type, std::uint32_t right,
                   std::uint32_t child, std::uint32_t start, std::uint32_t size) {
    const std::size_t at = 128 * index;
    for (std::size_t i = 0; i < name.size(); ++i) put16(dir, at + 2 * i, static_cast<unsigned char>(name[i]));
    put16(dir, at + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
    dir[at + 66] = static_cast<char>(type);
    dir[at + 67] = 1;  // black
    put32(dir, at + 68, kNone);
    put32(dir, at + 72, right);
    put32(dir, at + 76, child);
    put32(dir, at + 116, start);
    put32(dir, at + 120, size);
  };
  for (std::size_t k = 0; k < 4; ++k) {  // unused entries have no links
    put32(dir, 128 * k + 68, kNone);
    put32(dir, 128 * k + 72, kNone);
    put32(dir, 128 * k + 76, kNone);
  }
  entry(0, "Root Entry", 5, kNone, sorted.empty() ? kNone : static_cast<std::uint32_t>(sorted[0] + 1),
        mini_ids.empty() ? kEnd : phys(mini_ids.front()), static_cast<std::uint32_t>(mini.size()));
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const ForeignStream& s = streams[sorted[k]];
    const std::uint32_t index = static_cast<std::uint32_t>(sorted[k] + 1);
    const std::uint32_t right = k + 1 < sorted.size() ? static_cast<std::uint32_t>(sorted[k + 1] + 1) : kNone;
    std::uint32_t start = kEnd;
    if (s.bytes.size() >= 4096) start = phys(regular[s.name].front());
    else if (!s.bytes.empty()) start = mini_chains[s.name].front();
    entry(index, s.name, 2, right, kNone, start, static_cast<std::uint32_t>(s.bytes.size()));
    f.entry[s.name] = index;
  }
  logical[dir_id].content = dir;

  // The FAT sectors come last.
  const std::uint32_t total = data + fat_count;
  std::vector<std::uint32_t> fat(fat_count * 128, kFree);
  for (std::uint32_t id = 0; id < data; ++id) {
    const std::uint32_t n = logical[id].next_logical;
    fat[phys(id)] = n == kEnd || n == kFree ? n : phys(n);
  }
  for (std::uint32_t k = 0; k < fat_count; ++k) {
    fat[data + k] = kFat;
    f.fat_sectors.push_back(data + k);
  }

  std::string out(512 * (total + 1), '\0');
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(signature, signature + 8, out.begin());
  put16(out, 24, 0x3E);
  put16(out, 26, 3);
  put16(out, 28, 0xFFFE);
  put16(out, 30, 9);
  put16(out, 32, 6);
  put32(out, 44, fat_count);
  put32(out, 48, phys(dir_id));
  put32(out, 56, 4096);
  put32(out, 60, minifat_ids.empty() ? kEnd : phys(minifat_ids.front()));
  put32(out, 64, static_cast<std::uint32_t>(minifat_ids.size()));
  put32(out, 68, kEnd);
  for (std::uint32_t k = 0; k < 109; ++k) put32(out, 76 + 4 * k, k < fat_count ? data + k : kFree);
  for (std::uint32_t id = 0; id < data; ++id)
    std::copy(logical[id].content.begin(), logical[id].content.end(), out.begin() + sector_at(phys(id)));
  for (std::uint32_t k = 0; k < fat_count; ++k)
    for (std::uint32_t i = 0; i < 128; ++i) put32(out, sector_at(data + k) + 4 * i, fat[k * 128 + i]);

  f.bytes = std::move(out);
  f.directory_sector = phys(dir_id);
  if (!minifat_ids.empty()) f.minifat_sector = phys(minifat_ids.front());
  f.mini_stream = phys_chain(mini_ids);
  for (auto& [name, ids] : regular) f.chains[name] = phys_chain(ids);
  for (auto& [name, chain] : mini_chains) f.chains[name] = chain;
  return f;
}

}  // namespace storage_test
