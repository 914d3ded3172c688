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

// Hands out sectors that neither the file's current state nor this commit uses, lowest first,
// so that a large free hole (or the end of the file) gives one contiguous run.
class Allocator {
public:
  explicit Allocator(const std::vector<bool>& in_use) : busy_(in_use), used_(in_use.size()) {}

  void keep(std::uint32_t sector) {
    used_[sector] = true;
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

void link_chain(std::vector<std::uint32_t>& table, const std::vector<std::uint32_t>& chain) {
  for (std::size_t i = 0; i < chain.size(); ++i)
    table[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEndOfChain;
}

void put_table(std::vector<std::uint8_t>& bytes, const std::vector<std::uint32_t>& table) {
  bytes.resize(table.size() * 4);
  for (std::size_t i = 0; i < table.size(); ++i) put32(bytes.data() + 4 * i, table[i]);
}

struct Placed {
  Node* node;
  std::vector<std::uint32_t> sectors;  // new chain, regular or mini
  bool in_mini = false;
  bool rewrite = false;  // regular stream whose content goes to new sectors
};

}  // namespace

HRESULT Document::commit(bool durable) {
  if (closed()) return STG_E_REVERTED;
  if (!options_.writable) return S_OK;
  HRESULT hr = S_OK;
  if (dirty_) {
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
// and fills the rest of the last sector with zeros.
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
    if (have < want) {
      // Only the chain's last sector is partly filled.
      std::vector<std::uint8_t> zeros(static_cast<std::size_t>(want - have));
      HRESULT hr = medium_->write_at(at + have, zeros.data(), zeros.size());
      if (FAILED(hr)) return hr;
    }
    k += run;
  }
  return S_OK;
}

HRESULT Document::write_state(bool durable) {
  const std::uint32_t ss = header_.sector_size();
  const std::uint32_t per_sector = ss / 4;

  // Directory order: breadth first from the root, so that each storage's children are
  // neighbours and its red-black tree can be laid out over their ids.
  std::vector<Node*> order{root_.get()};
  for (std::size_t i = 0; i < order.size(); ++i)
    for (auto& c : order[i]->children) order.push_back(c.get());
  if (order.size() > kMaxRegularSector) return STG_E_DOCFILETOOLARGE;

  std::vector<DirectoryRecord> records(order.size());
  std::vector<std::uint32_t> first_child(order.size(), kNoStream);
  {
    std::size_t next = 1;
    for (std::size_t i = 0; i < order.size(); ++i) {
      Node& n = *order[i];
      if (n.children.empty()) continue;
      std::vector<TreeSlot> slots(n.children.size());
      std::uint32_t top = layout_tree(slots);
      auto id = [&](std::uint32_t slot) {
        return slot == kNoStream ? kNoStream : static_cast<std::uint32_t>(next + slot);
      };
      first_child[i] = id(top);
      for (std::size_t j = 0; j < slots.size(); ++j) {
        DirectoryRecord& r = records[next + j];
        r.left = id(slots[j].left);
        r.right = id(slots[j].right);
        r.color = slots[j].color;
      }
      next += n.children.size();
    }
  }

  // Streams below the cutoff go to the mini stream, which is rebuilt in full: it is small,
  // and rebuilding it leaves no holes behind.
  std::vector<Placed> placed;
  std::vector<std::uint8_t> mini;
  std::vector<std::uint32_t> minifat;
  for (Node* n : order) {
    if (n->type != kStream || n->size == 0) continue;
    Placed p{n, {}, n->size < kMiniStreamCutoff, false};
    if (p.in_mini) {
      const std::size_t offset = mini.size();
      const std::size_t count = static_cast<std::size_t>(ceil_div(n->size, kMiniSectorSize));
      mini.resize(offset + count * kMiniSectorSize);
      std::size_t done = 0;
      HRESULT hr = read(*n, 0, mini.data() + offset, static_cast<std::size_t>(n->size), done);
      if (FAILED(hr)) return hr;
      const std::uint32_t start = static_cast<std::uint32_t>(offset / kMiniSectorSize);
      for (std::uint32_t k = 0; k < count; ++k) {
        p.sectors.push_back(start + k);
        minifat.push_back(k + 1 < count ? start + k + 1 : kEndOfChain);
      }
    } else {
      p.rewrite = n->data || n->in_mini || n->relocate || n->sectors.empty();
    }
    placed.push_back(std::move(p));
  }
  if (mini.size() > max_stream_size()) return STG_E_DOCFILETOOLARGE;

  Allocator alloc(in_use_);
  for (Placed& p : placed)
    if (!p.in_mini && !p.rewrite) {
      for (std::uint32_t s : p.node->sectors) alloc.keep(s);
      p.sectors = p.node->sectors;
    }
  for (Placed& p : placed)
    if (!p.in_mini && p.rewrite && !alloc.take(ceil_div(p.node->size, ss), p.sectors))
      return STG_E_DOCFILETOOLARGE;
  std::vector<std::uint32_t> mini_chain, minifat_chain, dir_chain, fat_chain, difat_chain, more;
  if (minifat.size() % per_sector != 0)
    minifat.resize(minifat.size() + per_sector - minifat.size() % per_sector, kFreeSector);
  const std::size_t dir_per_sector = ss / kDirectoryEntrySize;
  if (!alloc.take(ceil_div(mini.size(), ss), mini_chain) ||
      !alloc.take(minifat.size() / per_sector, minifat_chain) ||
      !alloc.take(ceil_div(order.size(), dir_per_sector), dir_chain))
    return STG_E_DOCFILETOOLARGE;
  // The FAT covers every sector, its own and the DIFAT's included: grow both until it does.
  for (;;) {
    const std::uint64_t fat_needed = ceil_div(alloc.top(), per_sector);
    const std::uint64_t difat_needed =
        fat_needed > kHeaderDifatEntries ? ceil_div(fat_needed - kHeaderDifatEntries, per_sector - 1) : 0;
    if (fat_needed <= fat_chain.size() && difat_needed <= difat_chain.size()) break;
    if (fat_needed > fat_chain.size()) {
      if (!alloc.take(fat_needed - fat_chain.size(), more)) return STG_E_DOCFILETOOLARGE;
      fat_chain.insert(fat_chain.end(), more.begin(), more.end());
    }
    if (difat_needed > difat_chain.size()) {
      if (!alloc.take(difat_needed - difat_chain.size(), more)) return STG_E_DOCFILETOOLARGE;
      difat_chain.insert(difat_chain.end(), more.begin(), more.end());
    }
  }
  const std::uint64_t top = alloc.top();

  std::vector<std::uint32_t> fat(fat_chain.size() * per_sector, kFreeSector);
  for (const Placed& p : placed)
    if (!p.in_mini) link_chain(fat, p.sectors);
  link_chain(fat, mini_chain);
  link_chain(fat, minifat_chain);
  link_chain(fat, dir_chain);
  for (std::uint32_t s : fat_chain) fat[s] = kFatSector;
  for (std::uint32_t s : difat_chain) fat[s] = kDifatSector;

  Header h = header_;
  h.fat_sectors = static_cast<std::uint32_t>(fat_chain.size());
  h.first_directory = dir_chain.front();
  h.directory_sectors = h.major_version == 3 ? 0 : static_cast<std::uint32_t>(dir_chain.size());
  h.first_minifat = minifat_chain.empty() ? kEndOfChain : minifat_chain.front();
  h.minifat_sectors = static_cast<std::uint32_t>(minifat_chain.size());
  h.first_difat = difat_chain.empty() ? kEndOfChain : difat_chain.front();
  h.difat_sectors = static_cast<std::uint32_t>(difat_chain.size());
  std::fill(std::begin(h.difat), std::end(h.difat), kFreeSector);
  std::vector<std::uint32_t> difat(difat_chain.size() * per_sector, kFreeSector);
  for (std::size_t k = 0; k < fat_chain.size(); ++k) {
    if (k < kHeaderDifatEntries) {
      h.difat[k] = fat_chain[k];
      continue;
    }
    const std::size_t j = k - kHeaderDifatEntries;
    difat[(j / (per_sector - 1)) * per_sector + j % (per_sector - 1)] = fat_chain[k];
  }
  for (std::size_t d = 0; d < difat_chain.size(); ++d)
    difat[d * per_sector + per_sector - 1] = d + 1 < difat_chain.size() ? difat_chain[d + 1] : kEndOfChain;

  // Directory entries.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Node& n = *order[i];
    DirectoryRecord& r = records[i];
    r.name = n.name;
    r.type = static_cast<std::uint8_t>(n.type);
    r.child = first_child[i];
    r.clsid = n.clsid;
    r.state_bits = n.state_bits;
    r.ctime = n.ctime;
    r.mtime = n.mtime;
    r.start = n.type == kStream ? kEndOfChain : 0;
    r.size = 0;
  }
  records[0].color = kBlack;
  records[0].start = mini_chain.empty() ? kEndOfChain : mini_chain.front();
  records[0].size = mini.size();
  {
    std::size_t j = 0;
    for (std::size_t i = 0; i < order.size() && j < placed.size(); ++i) {
      if (order[i] != placed[j].node) continue;
      records[i].start = placed[j].sectors.front();
      records[i].size = order[i]->size;
      ++j;
    }
  }
  std::vector<std::uint8_t> dir(dir_chain.size() * ss);
  for (std::size_t i = 0; i < dir_chain.size() * dir_per_sector; ++i) {
    DirectoryRecord unused;
    unused.color = kRed;
    write_directory_record(i < records.size() ? records[i] : unused,
                           dir.data() + i * kDirectoryEntrySize);
  }

  // Contents first, tables next, the header last.
  const std::uint64_t file_size = (top + 1) * ss;
  HRESULT hr = medium_->reserve(file_size);
  if (FAILED(hr)) return hr;
  for (const Placed& p : placed) {
    if (p.in_mini || !p.rewrite) continue;
    if (p.node->data) {
      hr = write_chain(p.sectors, p.node->data->data(), p.node->size);
    } else {
      StreamBytes content;
      hr = read_content(*p.node, content);
      if (SUCCEEDED(hr)) hr = write_chain(p.sectors, content.data(), content.size());
    }
    if (FAILED(hr)) return hr;
  }
  std::vector<std::uint8_t> bytes;
  hr = write_chain(mini_chain, mini.data(), mini.size());
  if (SUCCEEDED(hr)) {
    put_table(bytes, minifat);
    hr = write_chain(minifat_chain, bytes.data(), bytes.size());
  }
  if (SUCCEEDED(hr)) hr = write_chain(dir_chain, dir.data(), dir.size());
  if (SUCCEEDED(hr)) {
    put_table(bytes, difat);
    hr = write_chain(difat_chain, bytes.data(), bytes.size());
  }
  if (SUCCEEDED(hr)) {
    put_table(bytes, fat);
    hr = write_chain(fat_chain, bytes.data(), bytes.size());
  }
  if (SUCCEEDED(hr) && medium_->size() < file_size) hr = medium_->truncate(file_size);
  if (SUCCEEDED(hr) && durable) hr = medium_->sync();
  if (FAILED(hr)) return hr;
  std::vector<std::uint8_t> head(kHeaderSize);
  write_header(h, head.data());
  hr = medium_->write_at(0, head.data(), head.size());
  if (FAILED(hr)) return hr;
  // From here on the file is in its new state.
  if (durable) hr = medium_->sync();
  if (SUCCEEDED(hr) && medium_->size() > file_size) hr = medium_->truncate(file_size);

  header_ = h;
  for (Placed& p : placed) {
    p.node->sectors = std::move(p.sectors);
    p.node->in_mini = p.in_mini;
    p.node->relocate = false;
    p.node->data.reset();
  }
  for (Node* n : order)
    if (n->type == kStream && n->size == 0) {
      n->sectors.clear();
      n->in_mini = false;
      n->data.reset();
    }
  root_->sectors = std::move(mini_chain);
  root_->size = mini.size();
  mini_sector_count_ = static_cast<std::uint32_t>(mini.size() / kMiniSectorSize);
  in_use_ = alloc.used();
  rebuild_mini_ = false;
  dirty_ = false;
  unsynced_ = !durable || FAILED(hr);
  reserved_ = 0;
  return hr;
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
