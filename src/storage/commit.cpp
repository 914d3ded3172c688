// Compound file: writing a document's state to its medium (commit), dropping changes
// (revert) and closing.
//
// A commit lays out the new state in sectors that the current state does not use, then writes
// the header, which switches the file over; only after that is the file cut to its new end.
#include <algorithm>
#include <new>

#include "storage/document.h"

namespace tessel::storage {
namespace {

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

void link_chain(std::vector<std::uint32_t>& table, const std::vector<std::uint32_t>& chain) {
  for (std::size_t i = 0; i < chain.size(); ++i)
    table[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEndOfChain;
}

void put_table(std::vector<std::uint8_t>& bytes, const std::vector<std::uint32_t>& table) {
  bytes.resize(table.size() * 4);
  for (std::size_t i = 0; i < table.size(); ++i) put32(bytes.data() + 4 * i, table[i]);
}

}  // namespace

// Hands out sectors that neither the file's current state nor this commit uses, lowest first,
// so that a large free hole (or the end of the file) gives one contiguous run.
class SectorAllocator {
public:
  explicit SectorAllocator(const std::vector<bool>& in_use) : busy_(in_use), used_(in_use.size()) {}

  void keep(std::uint32_t sector) {
    used_[sector] = true;
    top_ = std::max<std::uint64_t>(top_, std::uint64_t{sector} + 1);
  }
  // Room for sectors below `count` to be claimed, made at once rather than one claim at a time.
  void cover(std::size_t count) {
    if (count > busy_.size()) {
      busy_.resize(count, false);
      used_.resize(count, false);
    }
  }
  // A free sector that already holds content of the new state (spilled there as a stream grew).
  void claim(std::uint32_t sector) {
    if (sector >= busy_.size()) {
      busy_.resize(std::size_t{sector} + 1, false);
      used_.resize(std::size_t{sector} + 1, false);
    }
    busy_[sector] = used_[sector] = true;
    top_ = std::max<std::uint64_t>(top_, std::uint64_t{sector} + 1);
  }
  bool take(std::uint64_t count, std::vector<std::uint32_t>& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      while (cursor_ < busy_.size() && busy_[cursor_]) ++cursor_;
      if (cursor_ > kMaxRegularSector) return false;
      if (cursor_ == busy_.size()) {
        busy_.push_back(false);
        used_.push_back(false);
      }
      busy_[cursor_] = used_[cursor_] = true;
      out.push_back(static_cast<std::uint32_t>(cursor_));
      top_ = std::max<std::uint64_t>(top_, cursor_ + 1);
      ++cursor_;
    }
    return true;
  }
  // The number of sectors the new state spans, and which of them it uses.
  std::uint64_t top() const { return top_; }
  std::vector<bool> used() const {
    std::vector<bool> u(used_.begin(), used_.begin() + static_cast<std::ptrdiff_t>(top_));
    return u;
  }

private:
  std::vector<bool> busy_;
  std::vector<bool> used_;
  std::size_t cursor_ = 0;
  std::uint64_t top_ = 0;
};

struct PlacedStream {
  Node* node;
  std::vector<std::uint32_t> sectors;  // new chain, regular or mini
  bool in_mini = false;
  bool rewrite = false;  // regular stream whose content goes to new sectors
};

HRESULT Document::commit(bool durable) {
  if (closed()) return STG_E_REVERTED;
  if (!options_.writable) return S_OK;
  HRESULT hr = S_OK;
  if (dirty_) {
    hr = medium_->check_location();
    if (FAILED(hr)) return hr;
    try {
      hr = write_state(durable);
    } catch (const std::bad_alloc&) {
      hr = STG_E_INSUFFICIENTMEMORY;
    }
    if (FAILED(hr)) return hr;
  } else if (durable && unsynced_) {
    hr = medium_->sync();
    if (FAILED(hr)) return hr;
    unsynced_ = false;
  }
  return S_OK;
}

// Writes sectors of `chain` from `bytes` (`size` of them), in runs of neighbouring sectors,
// and fills the rest of the chain with zeros.
HRESULT Document::write_chain(const std::vector<std::uint32_t>& chain, const std::uint8_t* bytes,
                              std::uint64_t size) {
  const std::uint32_t ss = header_.sector_size();
  for (std::size_t k = 0; k < chain.size();) {
    std::size_t run = 1;
    while (k + run < chain.size() && chain[k + run] == chain[k] + run) ++run;
    const std::uint64_t from = std::uint64_t{k} * ss;
    const std::uint64_t want = std::uint64_t{run} * ss;
    const std::uint64_t have = from < size ? std::min(want, size - from) : 0;
    const std::uint64_t at = (std::uint64_t{chain[k]} + 1) * ss;
    if (have > 0) {
      HRESULT hr = medium_->write_at(at, bytes + from, static_cast<std::size_t>(have));
      if (FAILED(hr)) return hr;
    }
    // What lies past `size`: the rest of the last sector, and a stream's tail that was sized
    // but never written.
    for (std::uint64_t zero = have; zero < want;) {
      static const std::uint8_t zeros[64 * 1024] = {};
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want - zero, sizeof zeros));
      HRESULT hr = medium_->write_at(at + zero, zeros, n);
      if (FAILED(hr)) return hr;
      zero += n;
    }
    k += run;
  }
  return S_OK;
}

// Everything a commit lays out before it writes a byte.
struct CommitPlan {
  // Directory order: breadth first from the root, so that each storage's children are
  // neighbours and its red-black tree can be laid out over their ids.
  std::vector<Node*> order;
  std::vector<DirectoryRecord> records;
  std::vector<std::uint32_t> first_child;
  // Streams with content, and the mini stream with its table.
  std::vector<PlacedStream> placed;
  std::vector<std::uint8_t> mini;
  std::vector<std::uint32_t> minifat;
  // Sector chains of the new state.
  SectorAllocator alloc;
  std::vector<std::uint32_t> mini_chain, minifat_chain, dir_chain, fat_chain, difat_chain;
  // Tables and the header that switches the file to the new state.
  std::vector<std::uint32_t> fat, difat;
  std::vector<std::uint8_t> dir;
  Header header;

  explicit CommitPlan(const std::vector<bool>& in_use) : alloc(in_use) {}
};

namespace {

HRESULT plan_directory(Node* root, CommitPlan& plan) {
  std::vector<Node*>& order = plan.order;
  order.assign(1, root);
  for (std::size_t i = 0; i < order.size(); ++i)
    for (auto& c : order[i]->children) order.push_back(c.get());
  if (order.size() > kMaxRegularSector) return STG_E_DOCFILETOOLARGE;

  plan.records.assign(order.size(), DirectoryRecord{});
  plan.first_child.assign(order.size(), kNoStream);
  std::size_t next = 1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Node& n = *order[i];
    if (n.children.empty()) continue;
    std::vector<TreeSlot> slots(n.children.size());
    std::uint32_t top = layout_tree(slots);
    auto id = [&](std::uint32_t slot) {
      return slot == kNoStream ? kNoStream : static_cast<std::uint32_t>(next + slot);
    };
    plan.first_child[i] = id(top);
    for (std::size_t j = 0; j < slots.size(); ++j) {
      DirectoryRecord& r = plan.records[next + j];
      r.left = id(slots[j].left);
      r.right = id(slots[j].right);
      r.color = slots[j].color;
    }
    next += n.children.size();
  }
  return S_OK;
}

// The directory entries in their sectors, unused slots filled with empty entries.
void plan_entries(CommitPlan& plan, std::uint32_t sector_size) {
  std::vector<DirectoryRecord>& records = plan.records;
  for (std::size_t i = 0; i < plan.order.size(); ++i) {
    const Node& n = *plan.order[i];
    DirectoryRecord& r = records[i];
    r.name = n.name;
    r.type = static_cast<std::uint8_t>(n.type);
    r.child = plan.first_child[i];
    r.clsid = n.clsid;
    r.state_bits = n.state_bits;
    r.ctime = n.ctime;
    r.mtime = n.mtime;
    r.start = n.type == kStream ? kEndOfChain : 0;
    r.size = 0;
  }
  records[0].color = kBlack;
  records[0].start = plan.mini_chain.empty() ? kEndOfChain : plan.mini_chain.front();
  records[0].size = plan.mini.size();
  std::size_t j = 0;
  for (std::size_t i = 0; i < plan.order.size() && j < plan.placed.size(); ++i) {
    if (plan.order[i] != plan.placed[j].node) continue;
    records[i].start = plan.placed[j].sectors.front();
    records[i].size = plan.order[i]->size;
    ++j;
  }
  const std::size_t per_sector = sector_size / kDirectoryEntrySize;
  plan.dir.assign(plan.dir_chain.size() * sector_size, 0);
  for (std::size_t i = 0; i < plan.dir_chain.size() * per_sector; ++i) {
    DirectoryRecord unused;
    unused.color = kRed;
    write_directory_record(i < records.size() ? records[i] : unused,
                           plan.dir.data() + i * kDirectoryEntrySize);
  }
}

}  // namespace

// Streams below the cutoff go to the mini stream, which is rebuilt in full: it is small, and
// rebuilding it leaves no holes behind. Larger streams keep their sectors unless they changed.
HRESULT Document::plan_streams(CommitPlan& plan) {
  for (Node* n : plan.order) {
    if (n->type != kStream || n->size == 0) continue;
    PlacedStream p{n, {}, n->size < kMiniStreamCutoff, false};
    if (p.in_mini) {
      const std::size_t offset = plan.mini.size();
      const std::size_t count = static_cast<std::size_t>(ceil_div(n->size, kMiniSectorSize));
      plan.mini.resize(offset + count * kMiniSectorSize);
      std::size_t done = 0;
      HRESULT hr = read(*n, 0, plan.mini.data() + offset, static_cast<std::size_t>(n->size), done);
      if (FAILED(hr)) return hr;
      const std::uint32_t start = static_cast<std::uint32_t>(offset / kMiniSectorSize);
      for (std::uint32_t k = 0; k < count; ++k) {
        p.sectors.push_back(start + k);
        plan.minifat.push_back(k + 1 < count ? start + k + 1 : kEndOfChain);
      }
    } else {
      p.rewrite = n->data || n->in_mini || n->relocate || n->sectors.empty();
    }
    plan.placed.push_back(std::move(p));
  }
  if (plan.mini.size() > max_stream_size()) return STG_E_DOCFILETOOLARGE;
  return S_OK;
}

// Sectors for every chain of the new state, outside those of the current one.
HRESULT Document::plan_sectors(CommitPlan& plan) {
  const std::uint32_t ss = header_.sector_size();
  const std::uint32_t per_sector = ss / 4;
  SectorAllocator& alloc = plan.alloc;
  for (PlacedStream& p : plan.placed)
    if (!p.in_mini && !p.rewrite) {
      for (std::uint32_t s : p.node->sectors) alloc.keep(s);
      p.sectors = p.node->sectors;
    }
  // Spilled content stays where it is, at the start of its stream's chain.
  for (PlacedStream& p : plan.placed)
    if (!p.in_mini && !p.node->spilled.empty()) {
      alloc.cover(std::size_t{*std::max_element(p.node->spilled.begin(), p.node->spilled.end())} + 1);
      for (std::uint32_t s : p.node->spilled) alloc.claim(s);
    }
  std::vector<std::uint32_t> rest;
  for (PlacedStream& p : plan.placed) {
    if (p.in_mini || !p.rewrite) continue;
    const std::vector<std::uint32_t>& spilled = p.node->spilled;
    if (!alloc.take(ceil_div(p.node->size, ss) - spilled.size(), rest)) return STG_E_DOCFILETOOLARGE;
    p.sectors = spilled;
    p.sectors.insert(p.sectors.end(), rest.begin(), rest.end());
  }
  std::vector<std::uint32_t>& minifat = plan.minifat;
  if (minifat.size() % per_sector != 0)
    minifat.resize(minifat.size() + per_sector - minifat.size() % per_sector, kFreeSector);
  const std::size_t dir_per_sector = ss / kDirectoryEntrySize;
  if (!alloc.take(ceil_div(plan.mini.size(), ss), plan.mini_chain) ||
      !alloc.take(minifat.size() / per_sector, plan.minifat_chain) ||
      !alloc.take(ceil_div(plan.order.size(), dir_per_sector), plan.dir_chain))
    return STG_E_DOCFILETOOLARGE;
  // The FAT covers every sector, its own and the DIFAT's included: grow both until it does.
  std::vector<std::uint32_t> more;
  for (;;) {
    const std::uint64_t fat_needed = ceil_div(alloc.top(), per_sector);
    const std::uint64_t difat_needed =
        fat_needed > kHeaderDifatEntries ? ceil_div(fat_needed - kHeaderDifatEntries, per_sector - 1) : 0;
    if (fat_needed <= plan.fat_chain.size() && difat_needed <= plan.difat_chain.size()) break;
    if (fat_needed > plan.fat_chain.size()) {
      if (!alloc.take(fat_needed - plan.fat_chain.size(), more)) return STG_E_DOCFILETOOLARGE;
      plan.fat_chain.insert(plan.fat_chain.end(), more.begin(), more.end());
    }
    if (difat_needed > plan.difat_chain.size()) {
      if (!alloc.take(difat_needed - plan.difat_chain.size(), more)) return STG_E_DOCFILETOOLARGE;
      plan.difat_chain.insert(plan.difat_chain.end(), more.begin(), more.end());
    }
  }
  return S_OK;
}

// The FAT and DIFAT of the new state, and the header that points at them.
void Document::plan_tables(CommitPlan& plan) {
  const std::uint32_t per_sector = header_.sector_size() / 4;
  std::vector<std::uint32_t>& fat = plan.fat;
  fat.assign(plan.fat_chain.size() * per_sector, kFreeSector);
  for (const PlacedStream& p : plan.placed)
    if (!p.in_mini) link_chain(fat, p.sectors);
  link_chain(fat, plan.mini_chain);
  link_chain(fat, plan.minifat_chain);
  link_chain(fat, plan.dir_chain);
  for (std::uint32_t s : plan.fat_chain) fat[s] = kFatSector;
  for (std::uint32_t s : plan.difat_chain) fat[s] = kDifatSector;

  Header& h = plan.header;
  h = header_;
  h.fat_sectors = static_cast<std::uint32_t>(plan.fat_chain.size());
  h.first_directory = plan.dir_chain.front();
  h.directory_sectors = h.major_version == 3 ? 0 : static_cast<std::uint32_t>(plan.dir_chain.size());
  h.first_minifat = plan.minifat_chain.empty() ? kEndOfChain : plan.minifat_chain.front();
  h.minifat_sectors = static_cast<std::uint32_t>(plan.minifat_chain.size());
  h.first_difat = plan.difat_chain.empty() ? kEndOfChain : plan.difat_chain.front();
  h.difat_sectors = static_cast<std::uint32_t>(plan.difat_chain.size());
  std::fill(std::begin(h.difat), std::end(h.difat), kFreeSector);
  std::vector<std::uint32_t>& difat = plan.difat;
  difat.assign(plan.difat_chain.size() * per_sector, kFreeSector);
  for (std::size_t k = 0; k < plan.fat_chain.size(); ++k) {
    if (k < kHeaderDifatEntries) {
      h.difat[k] = plan.fat_chain[k];
      continue;
    }
    const std::size_t j = k - kHeaderDifatEntries;
    difat[(j / (per_sector - 1)) * per_sector + j % (per_sector - 1)] = plan.fat_chain[k];
  }
  for (std::size_t d = 0; d < plan.difat_chain.size(); ++d)
    difat[d * per_sector + per_sector - 1] =
        d + 1 < plan.difat_chain.size() ? plan.difat_chain[d + 1] : kEndOfChain;
}

// Contents first, tables next, the header last; the result of what comes after the header
// (the state is then switched) is returned through `after`.
HRESULT Document::write_plan(CommitPlan& plan, bool durable, HRESULT& after) {
  const std::uint32_t ss = header_.sector_size();
  const std::uint64_t file_size = (plan.alloc.top() + 1) * ss;
  HRESULT hr = medium_->reserve(file_size);
  if (FAILED(hr)) return hr;
  for (const PlacedStream& p : plan.placed) {
    if (p.in_mini || !p.rewrite) continue;
    if (p.node->data) {
      // After the spilled sectors, which are written already.
      const std::vector<std::uint32_t> tail(p.sectors.begin() + static_cast<std::ptrdiff_t>(p.node->spilled.size()),
                                            p.sectors.end());
      hr = write_chain(tail, p.node->data->data(), p.node->data->size());
    } else {
      StreamBytes content;
      hr = read_content(*p.node, content);
      if (SUCCEEDED(hr)) hr = write_chain(p.sectors, content.data(), content.size());
    }
    if (FAILED(hr)) return hr;
  }
  std::vector<std::uint8_t> bytes;
  hr = write_chain(plan.mini_chain, plan.mini.data(), plan.mini.size());
  if (SUCCEEDED(hr)) {
    put_table(bytes, plan.minifat);
    hr = write_chain(plan.minifat_chain, bytes.data(), bytes.size());
  }
  if (SUCCEEDED(hr)) hr = write_chain(plan.dir_chain, plan.dir.data(), plan.dir.size());
  if (SUCCEEDED(hr)) {
    put_table(bytes, plan.difat);
    hr = write_chain(plan.difat_chain, bytes.data(), bytes.size());
  }
  if (SUCCEEDED(hr)) {
    put_table(bytes, plan.fat);
    hr = write_chain(plan.fat_chain, bytes.data(), bytes.size());
  }
  if (SUCCEEDED(hr) && medium_->size() < file_size) hr = medium_->truncate(file_size);
  if (SUCCEEDED(hr) && durable) hr = medium_->sync();
  if (FAILED(hr)) return hr;
  std::vector<std::uint8_t> head(kHeaderSize);
  write_header(plan.header, head.data());
  hr = medium_->write_at(0, head.data(), head.size());
  if (FAILED(hr)) return hr;
  // From here on the file is in its new state.
  after = durable ? medium_->sync() : S_OK;
  if (SUCCEEDED(after) && medium_->size() > file_size) after = medium_->truncate(file_size);
  return S_OK;
}

// The document takes the state just written as the file's current one.
void Document::adopt(CommitPlan& plan, bool synced) {
  header_ = plan.header;
  for (PlacedStream& p : plan.placed) {
    p.node->sectors = std::move(p.sectors);
    p.node->in_mini = p.in_mini;
    p.node->relocate = false;
    p.node->data.reset();
    p.node->spilled.clear();
  }
  for (Node* n : plan.order)
    if (n->type == kStream && n->size == 0) {
      n->sectors.clear();
      n->in_mini = false;
      n->data.reset();
      n->spilled.clear();
    }
  spill_top_ = 0;
  root_->sectors = std::move(plan.mini_chain);
  root_->size = plan.mini.size();
  mini_sector_count_ = static_cast<std::uint32_t>(plan.mini.size() / kMiniSectorSize);
  in_use_ = plan.alloc.used();
  rebuild_mini_ = false;
  dirty_ = false;
  unsynced_ = !synced;
  reserved_ = 0;
}

HRESULT Document::write_state(bool durable) {
  CommitPlan plan(in_use_);
  HRESULT hr = plan_directory(root_.get(), plan);
  if (SUCCEEDED(hr)) hr = plan_streams(plan);
  if (SUCCEEDED(hr)) hr = plan_sectors(plan);
  if (FAILED(hr)) return hr;
  plan_tables(plan);
  plan_entries(plan, header_.sector_size());
  HRESULT after = S_OK;
  hr = write_plan(plan, durable, after);
  if (FAILED(hr)) return hr;
  adopt(plan, durable && SUCCEEDED(after));
  return after;
}

HRESULT Document::revert() {
  if (closed()) return STG_E_REVERTED;
  if (!options_.transacted) return S_OK;
  // Read the committed state again; should that fail, the document keeps what it had.
  Header header = header_;
  std::shared_ptr<Node> root = std::move(root_);
  std::vector<bool> in_use = std::move(in_use_);
  const std::uint32_t mini_count = mini_sector_count_;
  const bool rebuild = rebuild_mini_;
  rebuild_mini_ = false;
  HRESULT hr;
  try {
    hr = load();
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  }
  if (FAILED(hr)) {
    dismantle(std::move(root_));
    header_ = header;
    root_ = std::move(root);
    in_use_ = std::move(in_use);
    mini_sector_count_ = mini_count;
    rebuild_mini_ = rebuild;
    return hr;
  }
  dismantle(std::move(root));
  dirty_ = false;
  spill_top_ = 0;
  ++generation_;
  return S_OK;
}

HRESULT Document::close() {
  if (closed()) return S_OK;
  HRESULT hr = S_OK;
  if (options_.writable && !options_.transacted) hr = commit(true);
  if (SUCCEEDED(hr) && unsynced_) hr = medium_->sync();
  medium_.reset();
  ++generation_;
  return hr;
}

}  // namespace tessel::storage
