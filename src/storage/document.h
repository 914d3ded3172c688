// Compound file: the document, i.e. the tree of storages and streams of one compound
// file, read from its medium and written back to it.
//
// Stream contents stay in the file until a stream is changed; a changed stream is held in
// memory until the next commit, except that a direct document writes the whole sectors of a
// stream that grows at its end to free sectors past the file's current state as it goes. A
// commit never overwrites a sector that the file's current state uses: changed streams, the
// mini stream and all tables go to free sectors, and the header, written last, switches the
// file to the new state. A failed commit therefore leaves the previous state of the file
// intact.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/format.h"
#include "platform/mapped_page_allocator.h"

namespace tessel::storage {

// A stream's content while it is held in memory.
using StreamBytes = std::vector<std::uint8_t, platform::MappedPageAllocator<std::uint8_t>>;

struct CommitPlan;
struct LoadTables;

struct Node {
  std::u16string name;
  EntryType type = kStream;
  GUID clsid{};
  std::uint32_t state_bits = 0;
  std::uint64_t ctime = 0;
  std::uint64_t mtime = 0;
  std::uint64_t size = 0;  // streams: content size

  // Where the content is in the file's current state: regular sectors, or mini sectors when
  // `in_mini`. Empty for a stream that has never been committed or has no content.
  std::vector<std::uint32_t> sectors;
  bool in_mini = false;
  bool relocate = false;  // shares sectors with another chain: rewrite it at the next commit
  // The content, once the stream has been changed (null while it is as in the file). It may
  // be shorter than `size`: the bytes past it were claimed by SetSize, not yet written, and
  // read as zeros.
  std::unique_ptr<StreamBytes> data;
  // A changed stream of a direct document that is written on at its end goes to the file as it
  // grows: its first whole sectors are then in `spilled` (sectors that the file's current state
  // leaves free), and `data` holds only what follows them.
  std::vector<std::uint32_t> spilled;

  Node* parent = nullptr;
  std::vector<std::shared_ptr<Node>> children;  // storages: sorted by compare_names
  int depth = 0;
  bool destroyed = false;
  int open = 0;  // open objects on it: OpenStream/OpenStorage refuse an element already open
};

class Document {
public:
  struct Options {
    bool writable = false;
    bool transacted = false;
  };

  // Reads a compound file. Bad input gives STG_E_FILEALREADYEXISTS (not a compound file),
  // STG_E_INVALIDHEADER, STG_E_OLDFORMAT or STG_E_DOCFILECORRUPT; an I/O failure
  // STG_E_READFAULT.
  static HRESULT open(std::unique_ptr<Medium> medium, Options options,
                      std::shared_ptr<Document>& out);
  // Writes a new, empty compound file (version 3, or 4 with 4096-byte sectors) to the medium.
  static HRESULT create(std::unique_ptr<Medium> medium, Options options, int major_version,
                        std::shared_ptr<Document>& out);
  ~Document();

  std::recursive_mutex& mutex() { return mutex_; }
  bool writable() const { return options_.writable; }
  bool transacted() const { return options_.transacted; }
  bool closed() const { return medium_ == nullptr; }
  // Raised by Revert and by closing; objects made before it answer STG_E_REVERTED.
  std::uint64_t generation() const { return generation_; }
  Node* root() { return root_.get(); }
  const Header& header() const { return header_; }
  Medium* medium() { return medium_.get(); }

  // Stream content.
  HRESULT read(Node& node, std::uint64_t position, void* buffer, std::size_t count,
               std::size_t& done);
  HRESULT write(Node& node, std::uint64_t position, const void* buffer, std::size_t count);
  HRESULT set_size(Node& node, std::uint64_t size);
  std::uint64_t max_stream_size() const;

  // Tree changes.
  Node* find(Node& storage, std::u16string_view name);
  std::shared_ptr<Node> shared(Node& node);
  Node* add(Node& storage, std::u16string_view name, EntryType type);
  void remove(Node& node);
  void rename(Node& node, std::u16string_view name);
  void touch() { dirty_ = true; }

  // Writes all changes; with `durable` the data is on the disk when it returns.
  HRESULT commit(bool durable);
  // Transacted documents: drops all changes since the last commit.
  HRESULT revert();
  // Final release of the root storage: commits a direct document, syncs, closes the medium.
  HRESULT close();

private:
  Document() = default;
  // Load steps (document.cpp), in order.
  HRESULT load();
  HRESULT load_fat_list(LoadTables& tables);
  HRESULT load_fat(LoadTables& tables);
  HRESULT load_directory(LoadTables& tables);
  HRESULT load_mini_stream(LoadTables& tables, std::shared_ptr<Node>& root);
  HRESULT load_tree(LoadTables& tables, Node& root);
  HRESULT load_stream_chains(LoadTables& tables);
  HRESULT read_content(Node& node, StreamBytes& out);
  // Gives the stream its own copy of the content before a change; with `keep` false the old
  // content is about to be overwritten or cut and need not be read.
  HRESULT materialize(Node& node, bool keep = true);
  HRESULT reserve_for(std::uint64_t grown);
  // Moves the whole sectors of a changed stream's content to free sectors of the file, once it
  // holds enough of them; and back into memory before a change that is not at its end.
  bool may_spill() const;
  HRESULT append(Node& node, const std::uint8_t* bytes, std::size_t count);
  HRESULT spill(Node& node);
  HRESULT spill_out(Node& node, const std::uint8_t* bytes, std::size_t count);  // whole sectors
  HRESULT unspill(Node& node);
  std::uint64_t spilled_bytes(const Node& node) const {
    return std::uint64_t{node.spilled.size()} * header_.sector_size();
  }
  // Commit steps (commit.cpp), in order.
  HRESULT write_state(bool durable);
  HRESULT plan_streams(CommitPlan& plan);
  HRESULT plan_sectors(CommitPlan& plan);
  void plan_tables(CommitPlan& plan);
  HRESULT write_plan(CommitPlan& plan, bool durable, HRESULT& after);
  void adopt(CommitPlan& plan, bool synced);
  HRESULT write_chain(const std::vector<std::uint32_t>& chain, const std::uint8_t* bytes,
                      std::uint64_t size);
  HRESULT read_sectors(std::uint32_t sector, std::uint32_t offset, void* buffer, std::size_t count);
  HRESULT read_mini(const Node& node, std::uint64_t position, std::uint8_t* buffer,
                    std::size_t count);
  HRESULT read_regular(const std::vector<std::uint32_t>& chain, std::uint64_t position,
                       std::uint8_t* buffer, std::size_t count);
  void sort_children(Node& storage);

  std::recursive_mutex mutex_;
  std::unique_ptr<Medium> medium_;
  Options options_;
  Header header_;
  std::shared_ptr<Node> root_;
  // Sectors that the file's current state uses; a commit writes only outside them.
  std::vector<bool> in_use_;
  std::uint32_t mini_sector_count_ = 0;  // in the current mini stream
  bool rebuild_mini_ = false;
  bool dirty_ = false;
  bool unsynced_ = false;
  std::uint64_t generation_ = 1;
  std::uint64_t reserved_ = 0;  // bytes the medium has been asked to hold
  std::uint64_t spill_top_ = 0;  // the next sector for spilled content (0: not yet found)
};

// FILETIME value (100 ns units since 1601) of the current time.
std::uint64_t filetime_now();
// Frees a subtree without recursion.
void dismantle(std::shared_ptr<Node> node);

}  // namespace tessel::storage
