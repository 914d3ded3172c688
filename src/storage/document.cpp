// Compound file: reading a document from its medium (with every chain, size and tree
// link checked) and stream content access.
#include "storage/document.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tessel::storage {
namespace {

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
bool is_chain_end(std::uint32_t sector) { return sector == kEndOfChain || sector == kFreeSector; }

}  // namespace

constexpr std::uint32_t kOwnerFree = 0xFFFFFFFFu;
constexpr std::uint32_t kOwnerTable = 0xFFFFFFFEu;   // FAT, DIFAT, directory, MiniFAT
constexpr std::uint32_t kOwnerMini = 0xFFFFFFFDu;    // the mini stream

// Which chain holds each sector, to find sectors that two chains claim (a damaged file that
// other readers still accept). Such streams are read as they are and rewritten elsewhere by
// the next commit, so a write never changes another element's content.
class SectorOwners {
public:
  explicit SectorOwners(std::size_t count) : owner_(count, kOwnerFree) {}
  // Returns the previous owner (kOwnerFree if there was none).
  std::uint32_t claim(std::uint32_t sector, std::uint32_t who) {
    std::uint32_t before = owner_[sector];
    if (before == kOwnerFree) owner_[sector] = who;
    return before;
  }
  std::vector<bool> in_use() const {
    std::vector<bool> used(owner_.size());
    for (std::size_t i = 0; i < owner_.size(); ++i) used[i] = owner_[i] != kOwnerFree;
    return used;
  }

private:
  std::vector<std::uint32_t> owner_;
};

std::uint64_t filetime_now() {
  using namespace std::chrono;
  // 1601-01-01 to 1970-01-01 in 100 ns units.
  constexpr std::uint64_t kEpochOffset = 116444736000000000ull;
  auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kEpochOffset + static_cast<std::uint64_t>(since / 100);
}

void dismantle(std::shared_ptr<Node> node) {
  std::vector<std::shared_ptr<Node>> pending;
  if (node) pending.push_back(std::move(node));
  while (!pending.empty()) {
    std::shared_ptr<Node> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->children) pending.push_back(std::move(c));
    n->children.clear();
  }
}

Document::~Document() { dismantle(std::move(root_)); }

HRESULT Document::open(std::unique_ptr<Medium> medium, Options options,
                       std::shared_ptr<Document>& out) {
  std::shared_ptr<Document> doc(new (std::nothrow) Document);
  if (!doc) return STG_E_INSUFFICIENTMEMORY;
  doc->medium_ = std::move(medium);
  doc->options_ = options;
  HRESULT hr;
  try {
    hr = doc->load();
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  }
  if (FAILED(hr)) return hr;
  out = std::move(doc);
  return S_OK;
}

HRESULT Document::create(std::unique_ptr<Medium> medium, Options options, int major_version,
                         std::shared_ptr<Document>& out) {
  std::shared_ptr<Document> doc(new (std::nothrow) Document);
  if (!doc) return STG_E_INSUFFICIENTMEMORY;
  doc->medium_ = std::move(medium);
  doc->options_ = options;
  doc->options_.writable = true;
  if (major_version == 4) {
    doc->header_.major_version = 4;
    doc->header_.sector_shift = 12;
  }
  doc->root_ = std::make_shared<Node>();
  doc->root_->name = u"Root Entry";
  doc->root_->type = kRoot;
  doc->dirty_ = true;
  HRESULT hr = doc->commit(false);
  if (FAILED(hr)) return hr;
  out = std::move(doc);
  return S_OK;
}

HRESULT Document::read_sectors(std::uint32_t sector, std::uint32_t offset, void* buffer,
                               std::size_t count) {
  const std::uint64_t at = (static_cast<std::uint64_t>(sector) + 1) * header_.sector_size() + offset;
  std::int64_t got = medium_->read_at(at, buffer, count);
  if (got < 0) return STG_E_READFAULT;
  // Only the file's last sector can be short (every sector number was checked against the
  // file size); its missing tail reads as zeros.
  if (static_cast<std::size_t>(got) < count)
    std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, count - static_cast<std::size_t>(got));
  return S_OK;
}

// What the loader has read so far, step by step.
struct LoadTables {
  explicit LoadTables(std::uint32_t count) : sectors(count), owners(count) {}
  std::uint32_t sectors;  // sectors that begin inside the file
  SectorOwners owners;
  std::vector<std::uint8_t> block;  // one sector
  std::vector<std::uint32_t> fat_list;  // the FAT's own sectors
  std::vector<std::uint32_t> fat;
  std::vector<DirectoryRecord> records;
  std::vector<bool> record_ok;
  std::vector<std::uint32_t> minifat;
  // Streams in the order they were reached (their owner numbers) and their entries.
  std::vector<Node*> streams;
  std::vector<std::uint32_t> stream_record;

  // A table sector belongs to one table once; anything else is a loop or an overlap.
  bool claim_table(std::uint32_t s) { return owners.claim(s, kOwnerTable) == kOwnerFree; }
  std::uint64_t stream_size(const Header& h, const DirectoryRecord& r) const {
    // Version 3 readers ignore the high half, which some old writers left uninitialised.
    return h.major_version == 3 ? (r.size & 0xFFFFFFFFu) : r.size;
  }
};

HRESULT Document::load() {
  // The header first: bytes that are not a compound file are refused before anything else
  // is read, and every later read goes where the header and the tables say.
  const std::uint64_t file_size = medium_->size();
  std::uint8_t head[kHeaderSize] = {};
  std::int64_t got = medium_->read_at(0, head, kHeaderSize);
  if (got < 0) return STG_E_READFAULT;
  Header h;
  HRESULT hr = parse_header(head, static_cast<std::size_t>(got), h);
  if (FAILED(hr)) return hr;
  const std::uint32_t ss = h.sector_size();
  header_ = h;

  std::uint64_t count64 = file_size > ss ? ceil_div(file_size - ss, ss) : 0;
  LoadTables t(static_cast<std::uint32_t>(std::min<std::uint64_t>(count64, kMaxRegularSector + 1ull)));
  if (t.sectors == 0) return STG_E_DOCFILECORRUPT;
  t.block.resize(ss);
  hr = load_fat_list(t);
  if (SUCCEEDED(hr)) hr = load_fat(t);
  if (SUCCEEDED(hr)) hr = load_directory(t);
  std::shared_ptr<Node> root;
  if (SUCCEEDED(hr)) hr = load_mini_stream(t, root);
  if (SUCCEEDED(hr)) hr = load_tree(t, *root);
  if (FAILED(hr)) {
    dismantle(std::move(root));
    return hr;
  }
  root_ = std::move(root);  // from here on a failure frees the tree through the destructor
  hr = load_stream_chains(t);
  if (FAILED(hr)) return hr;
  in_use_ = t.owners.in_use();
  return S_OK;
}

// The FAT's own sectors: the header's 109 entries, then the DIFAT chain.
HRESULT Document::load_fat_list(LoadTables& t) {
  Header& h = header_;
  const std::uint32_t ss = h.sector_size();
  const std::uint32_t per_sector = ss / 4;
  if (h.fat_sectors > t.sectors && h.difat_sectors == 0 && is_chain_end(h.first_difat)) {
    // A FAT count that no file of this size can have, beside a header that lists the FAT
    // sectors itself: some writers leave garbage in the count's high bytes. The listed
    // sectors are the FAT, as other readers take them.
    std::uint32_t listed = 0;
    while (listed < kHeaderDifatEntries && h.difat[listed] < t.sectors) ++listed;
    h.fat_sectors = listed;
  }
  if (h.fat_sectors == 0 || h.fat_sectors > t.sectors) return STG_E_DOCFILECORRUPT;
  t.fat_list.reserve(h.fat_sectors);
  for (std::size_t i = 0; i < kHeaderDifatEntries && t.fat_list.size() < h.fat_sectors; ++i)
    t.fat_list.push_back(h.difat[i]);
  std::uint32_t difat = h.first_difat;
  std::uint32_t difat_steps = 0;
  while (t.fat_list.size() < h.fat_sectors) {
    if (difat >= t.sectors || ++difat_steps > t.sectors || !t.claim_table(difat))
      return STG_E_DOCFILECORRUPT;
    HRESULT hr = read_sectors(difat, 0, t.block.data(), ss);
    if (FAILED(hr)) return hr;
    for (std::uint32_t i = 0; i + 1 < per_sector && t.fat_list.size() < h.fat_sectors; ++i)
      t.fat_list.push_back(get32(t.block.data() + 4 * i));
    difat = get32(t.block.data() + 4 * (per_sector - 1));
  }
  return S_OK;
}

// The FAT, cut to the sectors the file has: entries past the end can name nothing. FAT
// sectors that follow each other in the file (as most writers place them) are read together.
HRESULT Document::load_fat(LoadTables& t) {
  const std::uint32_t ss = header_.sector_size();
  const std::uint32_t per_sector = ss / 4;
  constexpr std::size_t kMostAtOnce = 256;  // sectors a read takes
  t.fat.assign(static_cast<std::size_t>(
                   std::min<std::uint64_t>(std::uint64_t{header_.fat_sectors} * per_sector, t.sectors)),
               0);
  const std::size_t used = std::min<std::size_t>(t.fat_list.size(), ceil_div(t.fat.size(), per_sector));
  std::vector<std::uint8_t> run_bytes;
  for (std::size_t k = 0; k < used;) {
    std::size_t run = 0;
    do {
      const std::uint32_t s = t.fat_list[k + run];
      if (s >= t.sectors || !t.claim_table(s)) return STG_E_DOCFILECORRUPT;
      ++run;
    } while (k + run < used && run < kMostAtOnce && t.fat_list[k + run] == t.fat_list[k] + run);
    run_bytes.resize(run * ss);
    HRESULT hr = read_sectors(t.fat_list[k], 0, run_bytes.data(), run_bytes.size());
    if (FAILED(hr)) return hr;
    const std::size_t first = k * per_sector;
    const std::size_t entries = std::min<std::size_t>(run * per_sector, t.fat.size() - first);
    for (std::size_t i = 0; i < entries; ++i) t.fat[first + i] = get32(run_bytes.data() + 4 * i);
    k += run;
  }
  return S_OK;
}

// The directory entries, each checked for a well-formed name.
HRESULT Document::load_directory(LoadTables& t) {
  const std::uint32_t ss = header_.sector_size();
  std::vector<std::uint32_t> dir_chain;
  if (!follow_chain(t.fat, header_.first_directory, 0, dir_chain) || dir_chain.empty())
    return STG_E_DOCFILECORRUPT;
  const std::size_t per_dir_sector = ss / kDirectoryEntrySize;
  t.records.resize(dir_chain.size() * per_dir_sector);
  t.record_ok.resize(t.records.size());
  for (std::size_t k = 0; k < dir_chain.size(); ++k) {
    if (!t.claim_table(dir_chain[k])) return STG_E_DOCFILECORRUPT;
    HRESULT hr = read_sectors(dir_chain[k], 0, t.block.data(), ss);
    if (FAILED(hr)) return hr;
    for (std::size_t i = 0; i < per_dir_sector; ++i)
      t.record_ok[k * per_dir_sector + i] = parse_directory_record(
          t.block.data() + i * kDirectoryEntrySize, t.records[k * per_dir_sector + i]);
  }
  if (!t.record_ok[0] || t.records[0].type != kRoot) return STG_E_DOCFILECORRUPT;
  return S_OK;
}

// The mini stream (the root entry's content) and its table.
HRESULT Document::load_mini_stream(LoadTables& t, std::shared_ptr<Node>& out) {
  const Header& h = header_;
  const std::uint32_t ss = h.sector_size();
  const std::uint32_t per_sector = ss / 4;
  std::vector<std::uint32_t> minifat_chain;
  if (!is_chain_end(h.first_minifat) && !follow_chain(t.fat, h.first_minifat, 0, minifat_chain))
    return STG_E_DOCFILECORRUPT;
  t.minifat.resize(minifat_chain.size() * per_sector);
  for (std::size_t k = 0; k < minifat_chain.size(); ++k) {
    if (!t.claim_table(minifat_chain[k])) return STG_E_DOCFILECORRUPT;
    HRESULT hr = read_sectors(minifat_chain[k], 0, t.block.data(), ss);
    if (FAILED(hr)) return hr;
    for (std::uint32_t i = 0; i < per_sector; ++i)
      t.minifat[k * per_sector + i] = get32(t.block.data() + 4 * i);
  }
  const DirectoryRecord& root_record = t.records[0];
  auto root = std::make_shared<Node>();
  root->name = root_record.name;
  root->type = kRoot;
  root->clsid = root_record.clsid;
  root->state_bits = root_record.state_bits;
  root->ctime = root_record.ctime;
  root->mtime = root_record.mtime;
  root->size = t.stream_size(h, root_record);
  if (root->size > 0) {
    std::uint64_t needed = ceil_div(root->size, ss);
    if (needed > t.sectors ||
        !follow_chain(t.fat, root_record.start, static_cast<std::size_t>(needed), root->sectors))
      return STG_E_DOCFILECORRUPT;
    for (std::uint32_t s : root->sectors) {
      const std::uint32_t before = t.owners.claim(s, kOwnerMini);
      if (before == kOwnerMini) return STG_E_DOCFILECORRUPT;  // the chain runs in a loop
      if (before != kOwnerFree) rebuild_mini_ = true;
    }
  }
  mini_sector_count_ = static_cast<std::uint32_t>(ceil_div(root->size, kMiniSectorSize));
  if (t.minifat.size() > mini_sector_count_) t.minifat.resize(mini_sector_count_);
  out = std::move(root);
  return S_OK;
}

// The tree: every entry is reached at most once, from its storage's subtree only.
HRESULT Document::load_tree(LoadTables& t, Node& root) {
  const std::vector<DirectoryRecord>& records = t.records;
  std::vector<bool> seen(records.size());
  seen[0] = true;
  std::vector<Node*> storages{&root};
  std::vector<std::uint32_t> storage_child{records[0].child};
  std::vector<std::uint32_t> pending;
  for (std::size_t si = 0; si < storages.size(); ++si) {
    Node* storage = storages[si];
    pending.assign(1, storage_child[si]);
    while (!pending.empty()) {
      std::uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoStream) continue;
      if (id >= records.size() || seen[id] || !t.record_ok[id]) return STG_E_DOCFILECORRUPT;
      seen[id] = true;
      const DirectoryRecord& r = records[id];
      if (r.type != kStorage && r.type != kStream) return STG_E_DOCFILECORRUPT;
      if (r.name.empty()) return STG_E_DOCFILECORRUPT;
      auto node = std::make_shared<Node>();
      node->name = r.name;
      node->type = static_cast<EntryType>(r.type);
      node->clsid = r.clsid;
      node->state_bits = r.state_bits;
      node->ctime = r.ctime;
      node->mtime = r.mtime;
      node->parent = storage;
      node->depth = storage->depth + 1;
      if (node->type == kStorage) {
        if (node->depth > kMaxStorageDepth) return STG_E_DOCFILECORRUPT;
        storages.push_back(node.get());
        storage_child.push_back(r.child);
      } else {
        node->size = t.stream_size(header_, r);
        t.streams.push_back(node.get());
        t.stream_record.push_back(id);
      }
      storage->children.push_back(std::move(node));
      pending.push_back(r.left);
      pending.push_back(r.right);
    }
    sort_children(*storage);
    // Names are unique within a storage; a name that two elements share could not be opened
    // as either of them.
    for (std::size_t i = 1; i < storage->children.size(); ++i)
      if (compare_names(storage->children[i - 1]->name, storage->children[i]->name) == 0)
        return STG_E_DOCFILECORRUPT;
  }
  return S_OK;
}

// Stream chains. Their total length is bounded so that a file whose streams all share one long
// chain cannot make reading quadratic.
HRESULT Document::load_stream_chains(LoadTables& t) {
  const std::uint32_t ss = header_.sector_size();
  std::vector<Node*>& nodes = t.streams;
  std::uint64_t budget = 2ull * t.sectors + 64;
  std::uint64_t mini_budget = 2ull * mini_sector_count_ + 64;
  std::vector<std::uint32_t> mini_owner(mini_sector_count_, kOwnerFree);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    Node& n = *nodes[i];
    const DirectoryRecord& r = t.records[t.stream_record[i]];
    if (n.size == 0) continue;
    if (n.size >= kMiniStreamCutoff) {
      std::uint64_t needed = ceil_div(n.size, ss);
      if (needed > budget || !follow_chain(t.fat, r.start, static_cast<std::size_t>(needed), n.sectors))
        return STG_E_DOCFILECORRUPT;
      budget -= needed;
      for (std::uint32_t s : n.sectors) {
        std::uint32_t before = t.owners.claim(s, static_cast<std::uint32_t>(i));
        if (before == kOwnerFree) continue;
        // A chain that comes back to its own sector loops; one that runs into another
        // stream's sectors is read as other readers read it.
        if (before == i) return STG_E_DOCFILECORRUPT;
        n.relocate = true;
        if (before < nodes.size()) nodes[before]->relocate = true;
      }
    } else {
      std::uint64_t needed = ceil_div(n.size, kMiniSectorSize);
      if (needed > mini_budget ||
          !follow_chain(t.minifat, r.start, static_cast<std::size_t>(needed), n.sectors))
        return STG_E_DOCFILECORRUPT;
      mini_budget -= needed;
      n.in_mini = true;
      for (std::uint32_t m : n.sectors) {
        std::uint32_t before = mini_owner[m];
        if (before == kOwnerFree) {
          mini_owner[m] = static_cast<std::uint32_t>(i);
          continue;
        }
        if (before == i) return STG_E_DOCFILECORRUPT;
        n.relocate = true;
        nodes[before]->relocate = true;
      }
    }
  }
  return S_OK;
}

void Document::sort_children(Node& storage) {
  std::stable_sort(storage.children.begin(), storage.children.end(),
                   [](const std::shared_ptr<Node>& a, const std::shared_ptr<Node>& b) {
                     return compare_names(a->name, b->name) < 0;
                   });
}

HRESULT Document::read_regular(const std::vector<std::uint32_t>& chain, std::uint64_t position,
                               std::uint8_t* buffer, std::size_t count) {
  const std::uint32_t ss = header_.sector_size();
  while (count > 0) {
    std::size_t k = static_cast<std::size_t>(position / ss);
    if (k >= chain.size()) return STG_E_DOCFILECORRUPT;
    std::uint32_t offset = static_cast<std::uint32_t>(position % ss);
    // Neighbouring sectors are read in one call.
    std::size_t run = 1;
    while (k + run < chain.size() && chain[k + run] == chain[k] + run &&
           std::uint64_t{run} * ss - offset < count)
      ++run;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, std::uint64_t{run} * ss - offset));
    HRESULT hr = read_sectors(chain[k], offset, buffer, n);
    if (FAILED(hr)) return hr;
    buffer += n;
    position += n;
    count -= n;
  }
  return S_OK;
}

HRESULT Document::read_mini(const Node& node, std::uint64_t position, std::uint8_t* buffer,
                            std::size_t count) {
  while (count > 0) {
    std::size_t k = static_cast<std::size_t>(position / kMiniSectorSize);
    if (k >= node.sectors.size()) return STG_E_DOCFILECORRUPT;
    std::uint32_t offset = static_cast<std::uint32_t>(position % kMiniSectorSize);
    std::size_t run = 1;
    while (k + run < node.sectors.size() && node.sectors[k + run] == node.sectors[k] + run &&
           run * kMiniSectorSize - offset < count)
      ++run;
    std::size_t n = std::min<std::size_t>(count, run * kMiniSectorSize - offset);
    std::uint64_t at = std::uint64_t{node.sectors[k]} * kMiniSectorSize + offset;
    // The mini stream may end inside its last mini sector; what is missing reads as zeros.
    std::size_t inside = at >= root_->size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, root_->size - at));
    HRESULT hr = read_regular(root_->sectors, at, buffer, inside);
    if (FAILED(hr)) return hr;
    std::memset(buffer + inside, 0, n - inside);
    buffer += n;
    position += n;
    count -= n;
  }
  return S_OK;
}

HRESULT Document::read(Node& node, std::uint64_t position, void* buffer, std::size_t count,
                       std::size_t& done) {
  done = 0;
  if (position >= node.size || count == 0) return S_OK;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, node.size - position));
  if (node.data) {
    // The spilled sectors first, then what is held; past what has been written, up to the
    // size the stream was given, it reads as zeros.
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t base = spilled_bytes(node);
    std::size_t from_file = 0;
    if (position < base) {
      from_file = static_cast<std::size_t>(std::min<std::uint64_t>(n, base - position));
      HRESULT hr = read_regular(node.spilled, position, out, from_file);
      if (FAILED(hr)) return hr;
    }
    const std::uint64_t at = position + from_file - base;  // in what is held
    const std::size_t held = node.data->size();
    const std::size_t copied =
        at < held ? std::min<std::size_t>(n - from_file, static_cast<std::size_t>(held - at)) : 0;
    if (copied != 0) std::memcpy(out + from_file, node.data->data() + at, copied);
    std::memset(out + from_file + copied, 0, n - from_file - copied);
  } else {
    HRESULT hr = node.in_mini ? read_mini(node, position, static_cast<std::uint8_t*>(buffer), n)
                              : read_regular(node.sectors, position, static_cast<std::uint8_t*>(buffer), n);
    if (FAILED(hr)) return hr;
  }
  done = n;
  return S_OK;
}

HRESULT Document::read_content(Node& node, StreamBytes& out) {
  try {
    out.resize(static_cast<std::size_t>(node.size));
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  std::size_t done = 0;
  return read(node, 0, out.data(), out.size(), done);
}

HRESULT Document::materialize(Node& node, bool keep) {
  if (node.data) return S_OK;
  auto data = std::unique_ptr<StreamBytes>(new (std::nothrow) StreamBytes);
  if (!data) return STG_E_INSUFFICIENTMEMORY;
  if (keep) {
    HRESULT hr = read_content(node, *data);
    if (FAILED(hr)) return hr;
  } else {
    node.size = 0;
  }
  node.data = std::move(data);
  return S_OK;
}

std::uint64_t Document::max_stream_size() const { return kMaxStreamSizeV3; }

HRESULT Document::write(Node& node, std::uint64_t position, const void* buffer, std::size_t count) {
  if (count == 0) return S_OK;
  if (position > max_stream_size() || count > max_stream_size() - position) return STG_E_MEDIUMFULL;
  if (!node.spilled.empty()) {
    if (position == spilled_bytes(node) + node.data->size()) {
      try {
        return append(node, static_cast<const std::uint8_t*>(buffer), count);
      } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
      }
    }
    if (position == 0 && count >= node.size) {
      // All of it is replaced: what went to the file is left behind.
      node.spilled.clear();
      node.data->clear();
    } else {
      HRESULT hr = unspill(node);
      if (FAILED(hr)) return hr;
    }
  }
  const std::uint64_t old_size = node.size;
  const bool fresh = !node.data;
  // Replacing the whole content (how a workbook is saved) needs none of the old bytes.
  HRESULT hr = materialize(node, !(position == 0 && count >= node.size));
  if (FAILED(hr)) return hr;
  const std::size_t end = static_cast<std::size_t>(position + count);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  try {
    if (position == node.data->size()) {
      // Appending (the common case) copies once, without zero-filling first, into the room
      // a SetSize claimed, or into the file.
      return append(node, bytes, count);
    }
    if (end > node.data->size()) node.data->resize(end);
  } catch (const std::bad_alloc&) {
    if (fresh) {
      node.data.reset();  // the content in the file is still the stream's
      node.spilled.clear();
      node.size = old_size;
    }
    return STG_E_INSUFFICIENTMEMORY;
  }
  std::memcpy(node.data->data() + position, bytes, count);
  node.size = std::max<std::uint64_t>(node.size, node.data->size());
  dirty_ = true;
  return reserve_for(node.size);
}

HRESULT Document::reserve_for(std::uint64_t grown) {
  // A direct document writes its changes when streams are released, where a full device could
  // no longer be reported; room for them is claimed now, when the write can still fail.
  if (options_.transacted || closed()) return S_OK;
  const std::uint64_t wanted = medium_->size() + grown + 4 * std::uint64_t{header_.sector_size()};
  if (wanted <= reserved_) return S_OK;
  HRESULT hr = medium_->reserve(wanted);
  if (FAILED(hr)) return hr;
  reserved_ = wanted;
  return S_OK;
}

// Content is spilled a megabyte at a time (a larger write at once), in whole sectors; what a
// commit then still has to write is the last, partly filled one.
constexpr std::size_t kSpillAt = std::size_t{1} << 20;

bool Document::may_spill() const {
  // Only a direct document writes outside a commit; a transacted one leaves the file as it is
  // until it commits.
  return !options_.transacted && options_.writable && !closed();
}

HRESULT Document::append(Node& node, const std::uint8_t* bytes, std::size_t count) {
  StreamBytes& held = *node.data;
  const std::size_t ss = header_.sector_size();
  HRESULT hr = S_OK;
  if (may_spill() && held.size() + count >= kSpillAt) {
    // What is held is made whole sectors and goes to the file; then the whole sectors of the
    // write itself, straight from the caller's buffer.
    const std::size_t fill = std::min(count, (ss - held.size() % ss) % ss);
    held.insert(held.end(), bytes, bytes + fill);
    bytes += fill;
    count -= fill;
    if (count >= ss) {
      hr = spill_out(node, held.data(), held.size());
      if (SUCCEEDED(hr)) {
        held.clear();
        const std::size_t direct = count / ss * ss;
        hr = spill_out(node, bytes, direct);
        bytes += direct;
        count -= direct;
      }
      if (FAILED(hr)) count = 0;  // the rest of the write is not taken
    }
  }
  held.insert(held.end(), bytes, bytes + count);
  node.size = std::max<std::uint64_t>(node.size, spilled_bytes(node) + held.size());
  dirty_ = true;
  return FAILED(hr) ? hr : spill(node);
}

HRESULT Document::spill(Node& node) {
  StreamBytes& held = *node.data;
  if (held.size() >= kSpillAt && may_spill()) {
    const std::size_t bytes = held.size() / header_.sector_size() * header_.sector_size();
    HRESULT hr = spill_out(node, held.data(), bytes);
    if (FAILED(hr)) return hr;
    std::memmove(held.data(), held.data() + bytes, held.size() - bytes);
    held.resize(held.size() - bytes);
  }
  return reserve_for(node.size - spilled_bytes(node));
}

HRESULT Document::spill_out(Node& node, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return S_OK;
  const std::uint64_t ss = header_.sector_size();
  if (spill_top_ == 0) {
    // Past every sector of the current state and of the file, so that nothing the file's
    // current state needs is touched.
    const std::uint64_t length = medium_->size();
    const std::uint64_t in_file = length > ss ? (length - ss + ss - 1) / ss : 0;
    spill_top_ = std::max<std::uint64_t>(std::max<std::uint64_t>(in_use_.size(), in_file), 1);
  }
  const std::size_t sectors = static_cast<std::size_t>(count / ss);
  if (spill_top_ + sectors > kMaxRegularSector) return STG_E_DOCFILETOOLARGE;
  try {
    node.spilled.reserve(node.spilled.size() + sectors);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  HRESULT hr = medium_->write_at((spill_top_ + 1) * ss, bytes, count);
  if (FAILED(hr)) return hr;
  for (std::size_t k = 0; k < sectors; ++k)
    node.spilled.push_back(static_cast<std::uint32_t>(spill_top_ + k));
  spill_top_ += sectors;
  return S_OK;
}

HRESULT Document::unspill(Node& node) {
  if (node.spilled.empty()) return S_OK;
  const std::uint64_t base = spilled_bytes(node);
  auto whole = std::unique_ptr<StreamBytes>(new (std::nothrow) StreamBytes);
  if (!whole) return STG_E_INSUFFICIENTMEMORY;
  try {
    whole->reserve(static_cast<std::size_t>(std::max<std::uint64_t>(node.size, base + node.data->size())));
    whole->resize(static_cast<std::size_t>(base));
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  HRESULT hr = read_regular(node.spilled, 0, whole->data(), static_cast<std::size_t>(base));
  if (FAILED(hr)) return hr;
  whole->insert(whole->end(), node.data->begin(), node.data->end());
  node.data = std::move(whole);
  node.spilled.clear();
  return S_OK;
}

HRESULT Document::set_size(Node& node, std::uint64_t size) {
  if (size > max_stream_size()) return STG_E_MEDIUMFULL;
  if (size == node.size) return S_OK;
  if (!node.spilled.empty()) {
    if (size >= spilled_bytes(node) + node.data->size()) {
      node.size = size;
      dirty_ = true;
      return S_OK;
    }
    HRESULT hr = unspill(node);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = materialize(node, size != 0);
  if (FAILED(hr)) return hr;
  StreamBytes& held = *node.data;
  if (size < held.size()) {
    held.resize(static_cast<std::size_t>(size));
  } else {
    // Growing only claims room: the new bytes read as zeros until they are written, so a
    // stream sized before it is filled (as a workbook is saved) is neither zero-filled first
    // nor copied as it grows. Without the room the writes still grow it, a step at a time.
    // Room grows by half at least, so that a stream grown a little at a time is not copied
    // at every step.
    try {
      if (size > held.capacity())
        held.reserve(std::max<std::size_t>(static_cast<std::size_t>(size), held.capacity() + held.capacity() / 2));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }
  node.size = size;
  dirty_ = true;
  return S_OK;
}

Node* Document::find(Node& storage, std::u16string_view name) {
  auto it = std::lower_bound(storage.children.begin(), storage.children.end(), name,
                             [](const std::shared_ptr<Node>& n, std::u16string_view key) {
                               return compare_names(n->name, key) < 0;
                             });
  if (it == storage.children.end() || compare_names((*it)->name, name) != 0) return nullptr;
  return it->get();
}

std::shared_ptr<Node> Document::shared(Node& node) {
  if (node.parent == nullptr) return root_;
  for (auto& c : node.parent->children)
    if (c.get() == &node) return c;
  return nullptr;
}

Node* Document::add(Node& storage, std::u16string_view name, EntryType type) {
  auto node = std::make_shared<Node>();
  node->name = std::u16string(name);
  node->type = type;
  node->parent = &storage;
  node->depth = storage.depth + 1;
  if (type == kStorage) node->ctime = node->mtime = filetime_now();
  Node* raw = node.get();
  auto it = std::upper_bound(storage.children.begin(), storage.children.end(), node,
                             [](const std::shared_ptr<Node>& a, const std::shared_ptr<Node>& b) {
                               return compare_names(a->name, b->name) < 0;
                             });
  storage.children.insert(it, std::move(node));
  dirty_ = true;
  return raw;
}

void Document::remove(Node& node) {
  Node* parent = node.parent;
  if (parent == nullptr) return;
  std::shared_ptr<Node> keep;
  for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
    if (it->get() == &node) {
      keep = std::move(*it);
      parent->children.erase(it);
      break;
    }
  }
  // Objects still open on the subtree see it as destroyed; the nodes live as long as they do.
  std::vector<Node*> pending{&node};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    n->destroyed = true;
    n->data.reset();
    n->spilled.clear();
    for (auto& c : n->children) pending.push_back(c.get());
  }
  dismantle(std::move(keep));
  dirty_ = true;
}

void Document::rename(Node& node, std::u16string_view name) {
  node.name = std::u16string(name);
  if (node.parent != nullptr) sort_children(*node.parent);
  dirty_ = true;
}

}  // namespace tessel::storage
