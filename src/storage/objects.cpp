// Compound file: the COM objects (IStorage, IStream, IEnumSTATSTG) over a document, and the
// entry points that open and create compound files with them.
#include "storage/compound_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/text.h"
#include "storage/document.h"
#include "storage/ole_text.h"

namespace tessel::storage {
namespace {

// Interface ids compared in QueryInterface. CopyTo on a storage also looks for kIidStorage and
// kIidStream in its exclusion list, where they mean "skip sub-storages" and "skip streams".
constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidEnumStatStg = {0x0000000D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidSequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

// The low two bits hold the access: 0 read, 1 write, 2 both; 3 has no meaning and is refused. The
// share mode sits in bits 4 to 6, with defined values from 0x10 to 0x40 in steps of 0x10.
constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
// Streams and storages inside a file are usable with this share mode only, as on Windows.
constexpr DWORD kElementShare = STGM_SHARE_EXCLUSIVE;
// Upper bound for the buffer of both copy loops, so copying a large stream needs at most 1 MiB at
// a time and each count fits the ULONG that Read and Write take.
constexpr std::size_t kCopyChunk = 1u << 20;

// A share value of 0x50, 0x60 or 0x70 fails here. A share value of 0 passes, so check_element_call
// compares the share bits with kElementShare as well.
bool valid_access(DWORD mode) { return (mode & kAccessMask) != 0x3 && (mode & kShareMask) <= 0x40; }
// STGM_READ is 0, so read access cannot be tested as a bit; the whole access field has to be
// compared.
bool writes(DWORD mode) { return (mode & kAccessMask) != STGM_READ; }
bool reads(DWORD mode) { return (mode & kAccessMask) != STGM_WRITE; }

// Splits the 64-bit time into halves: 0x0000000100000002 becomes low 2, high 1. from_filetime
// joins them again and loses nothing.
FILETIME to_filetime(std::uint64_t t) {
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}
std::uint64_t from_filetime(const FILETIME& t) {
  return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// Copies the text into task memory with a terminator, as COM expects of a string that the receiver
// frees: "abc" takes four units. Null means out of memory and has to be checked by the caller.
OLECHAR* task_string(std::u16string_view text) {
  auto* p = static_cast<OLECHAR*>(platform::task_memory((text.size() + 1) * sizeof(OLECHAR)));
  if (p == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  return p;
}

// What a Stat call or an enumerator reports about one element.
HRESULT fill_stat(const Node& n, std::u16string_view name, DWORD mode, DWORD flags, STATSTG* out) {
  // The result is built in a local and copied out at the end, so a failed name allocation leaves
  // the caller's structure untouched. On success the receiver owns pwcsName and frees it with
  // CoTaskMemFree; with STATFLAG_NONAME it stays null.
  STATSTG s{};
  if ((flags & STATFLAG_NONAME) == 0) {
    s.pwcsName = task_string(name);
    if (s.pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
  }
  // The root has its own entry type, kRoot, but is reported as a plain storage. Storages report
  // size 0.
  s.type = n.type == kStream ? STGTY_STREAM : STGTY_STORAGE;
  s.cbSize.QuadPart = n.type == kStream ? n.size : 0;
  s.mtime = to_filetime(n.mtime);
  s.ctime = to_filetime(n.ctime);
  s.grfMode = mode;
  s.clsid = n.clsid;
  s.grfStateBits = n.state_bits;
  *out = s;
  return S_OK;
}

// Reference counting shared by the three object kinds.
template <class Interface>
class Object : public Interface {
public:
  // The count starts at 1 for the creator, so a new object is handed out without a further AddRef.
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG left = --refs_;
    if (left == 0) {
      // The hook runs while the derived object is still whole. A virtual call from the destructor
      // of this base would no longer reach Element::final_release or find its document and node.
      final_release();
      delete this;
    }
    return left;
  }

protected:
  virtual ~Object() = default;
  virtual void final_release() {}
  // Clears the result before the search, so a refused interface leaves null behind. The listed
  // interfaces are the object's own or its bases, so one pointer serves them all; the reference
  // added belongs to the caller.
  HRESULT answer(REFIID iid, void** out, std::initializer_list<GUID> supported) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    for (const GUID& g : supported)
      if (iid == g) {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
    return E_NOINTERFACE;
  }

private:
  std::atomic<ULONG> refs_{1};
};

// What streams and storages share: the element they are bound to, the document's lock, the
// check that the element is still there, and what letting go of the last reference does.
template <class Interface>
class Element : public Object<Interface> {
protected:
  // A null node is the root storage, which follows the document through a revert; any other
  // object is bound to its element and is done when the element is destroyed or reverted.
  Element(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode)
      : doc_(std::move(doc)), node_(std::move(node)), mode_(mode), generation_(doc_->generation()) {
    // Counts this object as an opener of the element. Opening, replacing, moving, renaming and
    // destroying refuse an element whose count is above zero; final_release takes the count back.
    if (node_) ++node_->open;
  }

  // The mutex is recursive because locked methods call each other: CopyTo calls Read, and a copy
  // within one document calls CreateStream and Write on objects that lock the same mutex again.
  std::lock_guard<std::recursive_mutex> lock() const {
    return std::lock_guard<std::recursive_mutex>(doc_->mutex());
  }
  // Run this under the lock before touching the element. A closed document fails for every object.
  // A generation change or a destroyed node fails only for objects bound to a node; the root's
  // object has none and goes on with the reverted tree.
  HRESULT check() const {
    if (doc_->closed()) return STG_E_REVERTED;
    if (node_ && (doc_->generation() != generation_ || node_->destroyed)) return STG_E_REVERTED;
    return S_OK;
  }
  // Both the document and this object must allow writing, so a storage opened for reading cannot
  // change a writable file.
  bool can_change() const { return doc_->writable() && writes(mode_); }

  void final_release() override {
    // The guard lives in this function and doc_ in the object, so the mutex is unlocked before
    // `delete this` can drop the last reference to the document that owns it.
    auto held = lock();
    if (!node_) {
      // Releasing the root closes the document even while streams or sub-storages are still
      // referenced. Their doc_ keeps the Document object alive, but their later calls get
      // STG_E_REVERTED from check().
      doc_->close();
      return;
    }
    // The count drops even when the element was reverted or destroyed; node_ still keeps that
    // detached node alive. The check afterwards prevents a commit on behalf of an element that is
    // no longer part of the document.
    --node_->open;
    // A direct file gets an element's changes when the element is let go, as on Windows. The
    // room for them was claimed when they were written; a failure here leaves them pending
    // for the next commit.
    if (SUCCEEDED(check()) && !doc_->transacted()) doc_->commit(false);
  }

  std::shared_ptr<Document> doc_;
  std::shared_ptr<Node> node_;
  DWORD mode_;
  std::uint64_t generation_;
};

// A stream object holds just a position; content and size live in the shared Node. Clones
// therefore see each other's writes and size changes while seeking independently. Read, Write,
// Seek and SetSize take the lock, then call check(), and change the position only after success.
class Stream final : public Element<IStream> {
public:
  Stream(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode)
      : Element(std::move(doc), std::move(node), mode) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    // ISequentialStream is a base of IStream, so the same pointer answers for both.
    return answer(iid, out, {kIidUnknown, kIidSequentialStream, kIidStream});
  }

  STDMETHOD(Read)(void* buffer, ULONG count, ULONG* read) override {
    auto held = lock();
    if (read != nullptr) *read = 0;
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (buffer == nullptr) return STG_E_INVALIDPOINTER;
    if (!reads(mode_)) return STG_E_ACCESSDENIED;
    std::size_t done = 0;
    hr = doc_->read(*node_, position_, buffer, count, done);
    if (FAILED(hr)) return hr;
    // Advances by what was actually read, which can be less than `count`. A short or empty read
    // still returns S_OK, so callers detect the end by the count; CopyTo stops on zero.
    position_ += done;
    if (read != nullptr) *read = static_cast<ULONG>(done);
    return S_OK;
  }

  STDMETHOD(Write)(const void* buffer, ULONG count, ULONG* written) override {
    auto held = lock();
    if (written != nullptr) *written = 0;
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (buffer == nullptr) return STG_E_INVALIDPOINTER;
    if (!writes(mode_)) return STG_E_ACCESSDENIED;
    hr = doc_->write(*node_, position_, buffer, count);
    if (FAILED(hr)) return hr;
    // Document::write reports no partial count, so success stands for the full `count` and a
    // failure leaves the position where it was.
    position_ += count;
    if (written != nullptr) *written = count;
    return S_OK;
  }

  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* result) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    std::int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
      case STREAM_SEEK_END: base = static_cast<std::int64_t>(node_->size); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t delta = move.QuadPart;
    // Checks the range before adding, since signed overflow is undefined. With base 100, a move of
    // -101 is refused and -100 gives 0. Upwards the limit is INT64_MAX: UINT64_MAX / 2 minus base
    // is the room left. Positions past the end of the stream are accepted.
    if ((delta < 0 && base + delta < 0) ||
        (delta > 0 && static_cast<std::uint64_t>(delta) > UINT64_MAX / 2 - static_cast<std::uint64_t>(base)))
      return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::uint64_t>(base + delta);
    if (result != nullptr) result->QuadPart = position_;
    return S_OK;
  }

  STDMETHOD(SetSize)(ULARGE_INTEGER size) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (!writes(mode_)) return STG_E_ACCESSDENIED;
    return doc_->set_size(*node_, size.QuadPart);
  }

  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read_total,
                    ULARGE_INTEGER* written_total) override {
    // Both streams may belong to the same document; the recursive lock lets the target's Write
    // take it again on this thread.
    auto held = lock();
    if (read_total != nullptr) read_total->QuadPart = 0;
    if (written_total != nullptr) written_total->QuadPart = 0;
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (target == nullptr) return STG_E_INVALIDPOINTER;
    std::vector<std::uint8_t> chunk;
    try {
      chunk.resize(kCopyChunk);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    std::uint64_t left = count.QuadPart;
    // Copies from the current position, which Read advances. With 2.5 MiB left the rounds take 1,
    // 1 and 0.5 MiB. A count beyond the end, such as the largest 64-bit value, ends at the first
    // empty read with S_OK.
    while (left > 0) {
      ULONG got = 0;
      hr = Read(chunk.data(), static_cast<ULONG>(std::min<std::uint64_t>(left, chunk.size())), &got);
      if (FAILED(hr)) return hr;
      if (got == 0) break;
      if (read_total != nullptr) read_total->QuadPart += got;
      ULONG put = 0;
      hr = target->Write(chunk.data(), got, &put);
      // Added before the result is tested, so the caller's total includes bytes that a failing
      // write reports as taken.
      if (written_total != nullptr) written_total->QuadPart += put;
      if (FAILED(hr)) return hr;
      if (put != got) return STG_E_WRITEFAULT;
      left -= got;
    }
    return S_OK;
  }

  STDMETHOD(Commit)(DWORD) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    // Inside a transacted storage a stream's changes wait for the storage's commit.
    return doc_->transacted() ? S_OK : doc_->commit(false);
  }

  // Stream changes are not rolled back here; in a transacted document that is done by Revert on
  // the root storage.
  STDMETHOD(Revert)() override { return S_OK; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override {
    auto held = lock();
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    return fill_stat(*node_, node_->name, mode_, flags, stat);
  }

  STDMETHOD(Clone)(IStream** clone) override {
    auto held = lock();
    if (clone == nullptr) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    // The constructor counts the copy as a further opener, so the element stays open until the
    // original and its clones are released.
    auto* copy = new (std::nothrow) Stream(doc_, node_, mode_);
    if (copy == nullptr) return STG_E_INSUFFICIENTMEMORY;
    copy->position_ = position_;
    *clone = copy;
    return S_OK;
  }

private:
  std::uint64_t position_ = 0;
};

// Walks a list of element descriptions taken when EnumElements was called. It holds no document or
// element, so later additions, removals and renames do not show, and it still works after the
// document is closed.
class Enumerator final : public Object<IEnumSTATSTG> {
public:
  explicit Enumerator(std::shared_ptr<std::vector<Node>> items) : items_(std::move(items)) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    return answer(iid, out, {kIidUnknown, kIidEnumStatStg});
  }

  STDMETHOD(Next)(ULONG count, STATSTG* out, ULONG* fetched) override {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    // Without a place for the count, a caller asking for several items could not tell how many
    // were filled; for one item the result code says it.
    if (fetched == nullptr && count != 1) return STG_E_INVALIDPARAMETER;
    ULONG done = 0;
    while (done < count && position_ < items_->size()) {
      const Node& n = (*items_)[position_];
      HRESULT hr = fill_stat(n, n.name, 0, STATFLAG_DEFAULT, &out[done]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < done; ++i) CoTaskMemFree(out[i].pwcsName);
        if (fetched != nullptr) *fetched = 0;
        return hr;
      }
      ++done;
      ++position_;
    }
    if (fetched != nullptr) *fetched = done;
    // S_FALSE means fewer items than asked for, including none at the end. With 5 items, asking
    // for 3 twice gives 3 with S_OK, then 2 with S_FALSE.
    return done == count ? S_OK : S_FALSE;
  }

  STDMETHOD(Skip)(ULONG count) override {
    // Clamping to what is left keeps position_ within the list, so this subtraction cannot wrap.
    // At position 3 of 5, skipping 4 moves to 5 and returns S_FALSE.
    const std::size_t left = items_->size() - position_;
    position_ += std::min<std::size_t>(left, count);
    return count <= left ? S_OK : S_FALSE;
  }
  STDMETHOD(Reset)() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumSTATSTG** clone) override {
    if (clone == nullptr) return STG_E_INVALIDPOINTER;
    // The clone shares the list, which is not changed once the enumerator exists, and gets its own
    // position.
    auto* copy = new (std::nothrow) Enumerator(items_);
    *clone = copy;
    if (copy == nullptr) return STG_E_INSUFFICIENTMEMORY;
    copy->position_ = position_;
    return S_OK;
  }

private:
  std::shared_ptr<std::vector<Node>> items_;  // a snapshot: names, kinds, sizes, times
  std::size_t position_ = 0;
};

// A storage object is a view of one node of the tree. A null node_ marks the root, which alone
// closes and reverts the document; root_name_ holds the name it reports. Creating and opening
// children goes through prepare_create or prepare_open, which find or add the node, and then
// hand_out, which passes the new object to the caller.
class Storage final : public Element<IStorage> {
public:
  Storage(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode,
          std::u16string root_name = {})
      : Element(std::move(doc), std::move(node), mode), root_name_(std::move(root_name)) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    return answer(iid, out, {kIidUnknown, kIidStorage});
  }

  STDMETHOD(CreateStream)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                          IStream** out) override {
    auto held = lock();
    Node* child = nullptr;
    HRESULT hr = prepare_create(name, mode, reserved1, reserved2, out, kStream, child);
    if (FAILED(hr)) return hr;
    return hand_out(new (std::nothrow) Stream(doc_, doc_->shared(*child), mode), out);
  }

  STDMETHOD(OpenStream)(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                        IStream** out) override {
    auto held = lock();
    Node* child = nullptr;
    HRESULT hr = prepare_open(name, mode, reserved1 != nullptr || reserved2 != 0, out, kStream, child);
    if (FAILED(hr)) return hr;
    return hand_out(new (std::nothrow) Stream(doc_, doc_->shared(*child), mode), out);
  }

  STDMETHOD(CreateStorage)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                           IStorage** out) override {
    auto held = lock();
    Node* child = nullptr;
    HRESULT hr = prepare_create(name, mode, reserved1, reserved2, out, kStorage, child);
    if (FAILED(hr)) return hr;
    return hand_out(new (std::nothrow) Storage(doc_, doc_->shared(*child), mode), out);
  }

  STDMETHOD(OpenStorage)(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                         DWORD reserved, IStorage** out) override {
    auto held = lock();
    Node* child = nullptr;
    HRESULT hr = prepare_open(name, mode, priority != nullptr || exclude != nullptr || reserved != 0,
                              out, kStorage, child);
    if (FAILED(hr)) return hr;
    return hand_out(new (std::nothrow) Storage(doc_, doc_->shared(*child), mode), out);
  }

  STDMETHOD(CopyTo)(DWORD exclude_count, const IID* exclude, SNB exclude_names,
                    IStorage* target) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (target == nullptr || (exclude_count > 0 && exclude == nullptr)) return STG_E_INVALIDPOINTER;
    if (target == static_cast<IStorage*>(this)) return STG_E_ACCESSDENIED;
    // Interface ids other than these two are ignored.
    bool skip_storages = false, skip_streams = false;
    for (DWORD i = 0; i < exclude_count; ++i) {
      if (exclude[i] == kIidStorage) skip_storages = true;
      if (exclude[i] == kIidStream) skip_streams = true;
    }
    // The target gets the class before any element. There is no rollback: if an element fails
    // later, the class and the elements copied so far remain in the target.
    hr = target->SetClass(node()->clsid);
    if (FAILED(hr)) return hr;
    for (auto& c : node()->children) {
      if ((c->type == kStream && skip_streams) || (c->type != kStream && skip_storages)) continue;
      if (excluded(exclude_names, c->name)) continue;
      hr = copy_element(*c, target, c->name);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  STDMETHOD(MoveElementTo)(const OLECHAR* name, IStorage* target, const OLECHAR* new_name,
                           DWORD flags) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (name == nullptr || new_name == nullptr || target == nullptr) return STG_E_INVALIDPOINTER;
    if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
    // A copy leaves this storage unchanged, so only a move needs write access here.
    if (flags == STGMOVE_MOVE && !can_change()) return STG_E_ACCESSDENIED;
    Node* child = doc_->find(*node(), ole_view(name));
    if (child == nullptr) return STG_E_FILENOTFOUND;
    if (child->open > 0) return STG_E_ACCESSDENIED;
    // The copy may change this same tree. The extra reference keeps the node alive until its
    // `destroyed` flag has been read below.
    std::shared_ptr<Node> keep = doc_->shared(*child);
    hr = copy_element(*child, target, std::u16string(ole_view(new_name)));
    // The source is removed only after a complete copy; a failed move leaves it in place.
    if (FAILED(hr) || flags == STGMOVE_COPY) return hr;
    if (!child->destroyed) doc_->remove(*child);
    return S_OK;
  }

  STDMETHOD(Commit)(DWORD) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    // Storages below the root are part of the root's transaction.
    if (node_ && doc_->transacted()) return S_OK;
    return doc_->commit(true);
  }

  STDMETHOD(Revert)() override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    // Revert below the root does nothing and reports success, as changes are dropped for the
    // document as a whole.
    return node_ ? S_OK : doc_->revert();
  }

  STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3,
                          IEnumSTATSTG** out) override {
    auto held = lock();
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (reserved1 != 0 || reserved2 != nullptr || reserved3 != 0) return STG_E_INVALIDPARAMETER;
    try {
      auto items = std::make_shared<std::vector<Node>>();
      items->reserve(node()->children.size());
      for (auto& c : node()->children) {
        // Node owns its content through a unique_ptr and cannot be copied, so the descriptive
        // fields are taken one by one. Content, sectors and tree links stay empty in the snapshot.
        Node& n = items->emplace_back();
        n.name = c->name;
        n.type = c->type;
        n.clsid = c->clsid;
        n.state_bits = c->state_bits;
        n.ctime = c->ctime;
        n.mtime = c->mtime;
        n.size = c->size;
      }
      *out = new Enumerator(std::move(items));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  STDMETHOD(DestroyElement)(const OLECHAR* name) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (name == nullptr) return STG_E_INVALIDPOINTER;
    if (!can_change()) return STG_E_ACCESSDENIED;
    Node* child = doc_->find(*node(), ole_view(name));
    if (child == nullptr) return STG_E_FILENOTFOUND;
    if (child->open > 0) return STG_E_ACCESSDENIED;
    doc_->remove(*child);
    return S_OK;
  }

  STDMETHOD(RenameElement)(const OLECHAR* old_name, const OLECHAR* new_name) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (old_name == nullptr || new_name == nullptr) return STG_E_INVALIDPOINTER;
    if (!can_change()) return STG_E_ACCESSDENIED;
    if (!valid_element_name(ole_view(new_name))) return STG_E_INVALIDNAME;
    Node* child = doc_->find(*node(), ole_view(old_name));
    if (child == nullptr) return STG_E_FILENOTFOUND;
    Node* other = doc_->find(*node(), ole_view(new_name));
    // Finding the element itself is allowed: names that differ in case compare equal, so renaming
    // "report" to "Report" meets its own entry and goes ahead.
    if (other != nullptr && other != child) return STG_E_FILEALREADYEXISTS;
    if (child->open > 0) return STG_E_ACCESSDENIED;
    doc_->rename(*child, ole_view(new_name));
    return S_OK;
  }

  STDMETHOD(SetElementTimes)(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                             const FILETIME* mtime) override {
    auto held = lock();
    (void)atime;  // compound files keep no access time
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (!can_change()) return STG_E_ACCESSDENIED;
    // A null name means this storage itself.
    Node* target = name == nullptr ? node() : doc_->find(*node(), ole_view(name));
    if (target == nullptr) return STG_E_FILENOTFOUND;
    // Streams carry no times in the file format.
    if (target->type == kStream) return S_OK;
    if (ctime != nullptr) target->ctime = from_filetime(*ctime);
    if (mtime != nullptr) target->mtime = from_filetime(*mtime);
    // The fields are written straight into the node, so the document has to be told that there is
    // something to commit. SetClass and SetStateBits do the same.
    doc_->touch();
    return S_OK;
  }

  STDMETHOD(SetClass)(REFCLSID clsid) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (!can_change()) return STG_E_ACCESSDENIED;
    node()->clsid = clsid;
    doc_->touch();
    return S_OK;
  }

  STDMETHOD(SetStateBits)(DWORD bits, DWORD mask) override {
    auto held = lock();
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (!can_change()) return STG_E_ACCESSDENIED;
    // Bits outside the mask keep their value. With state 0x0F, bits 0x30 and mask 0x3C, 0x03 is
    // kept and 0x30 set, giving 0x33.
    node()->state_bits = (node()->state_bits & ~mask) | (bits & mask);
    doc_->touch();
    return S_OK;
  }

  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override {
    auto held = lock();
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    return fill_stat(*node(), node_ ? std::u16string_view(node_->name) : root_name_, mode_, flags, stat);
  }

private:
  // Looks the root up on each call instead of storing the pointer, because a revert can replace
  // the tree under a root object.
  Node* node() const { return node_ ? node_.get() : doc_->root(); }

  template <class Object, class Out>
  HRESULT hand_out(Object* object, Out** out) {
    // Takes the result of a nothrow `new`, so null means out of memory. The object's first
    // reference passes to the caller.
    if (object == nullptr) return STG_E_INSUFFICIENTMEMORY;
    *out = object;
    return S_OK;
  }

  template <class Out>
  HRESULT check_element_call(const OLECHAR* name, DWORD mode, Out** out) {
    // Checks common to creating and opening. The result pointer is cleared before anything else
    // can fail, so callers see null on the later errors.
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    HRESULT hr = check();
    if (FAILED(hr)) return hr;
    if (name == nullptr) return STG_E_INVALIDPOINTER;
    if (!valid_access(mode)) return STG_E_INVALIDFLAG;
    if ((mode & kShareMask) != kElementShare) return STG_E_INVALIDFLAG;
    return S_OK;
  }

  template <class Out>
  HRESULT prepare_create(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                         Out** out, EntryType type, Node*& child) {
    HRESULT hr = check_element_call(name, mode, out);
    if (FAILED(hr)) return hr;
    if (reserved1 != 0 || reserved2 != 0) return STG_E_INVALIDPARAMETER;
    if (!can_change()) return STG_E_ACCESSDENIED;
    // Streams have no transactions of their own; CreateStorage accepts the flag.
    if (type == kStream && (mode & STGM_TRANSACTED) != 0) return STG_E_INVALIDFUNCTION;
    std::u16string_view n = ole_view(name);
    if (!valid_element_name(n)) return STG_E_INVALIDNAME;
    Node* existing = doc_->find(*node(), n);
    try {
      if (existing != nullptr) {
        // Without STGM_CREATE an existing name is an error, whatever its kind. With it, a stream
        // replaced by a stream keeps its node and loses its content, while other combinations
        // remove the old element and add a new one.
        if ((mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
        if (existing->open > 0) return STG_E_ACCESSDENIED;
        if (existing->type == type && type == kStream) {
          // Replacing a stream: same element, no content.
          hr = doc_->set_size(*existing, 0);
          if (FAILED(hr)) return hr;
          child = existing;
          return S_OK;
        }
        doc_->remove(*existing);
      }
      // The root has depth 0, so a storage at depth 255 can still take a sub-storage, at 256, but
      // one at 256 cannot. Streams are not limited by this.
      if (node()->depth >= kMaxStorageDepth && type == kStorage) return STG_E_DOCFILETOOLARGE;
      child = doc_->add(*node(), n, type);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  template <class Out>
  HRESULT prepare_open(const OLECHAR* name, DWORD mode, bool bad_reserved, Out** out,
                       EntryType type, Node*& child) {
    HRESULT hr = check_element_call(name, mode, out);
    if (FAILED(hr)) return hr;
    if (bad_reserved) return STG_E_INVALIDPARAMETER;
    if ((mode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE)) != 0) return STG_E_INVALIDFLAG;
    // Asking for more access than the parent has is a bad flag, as in OLE.
    if (writes(mode) && !can_change()) return STG_E_INVALIDFLAG;
    child = doc_->find(*node(), ole_view(name));
    // An element of the other kind counts as not found, so OpenStream on a storage's name gives
    // the same answer as on a missing name.
    if (child == nullptr || (type == kStream) != (child->type == kStream)) return STG_E_FILENOTFOUND;
    if (child->open > 0) return STG_E_ACCESSDENIED;
    return S_OK;
  }

  static bool excluded(SNB names, const std::u16string& name) {
    if (names == nullptr) return false;
    // The list ends with a null pointer. Comparison follows the directory's name order, so "DATA"
    // also excludes "data".
    for (OLECHAR** p = names; *p != nullptr; ++p)
      if (compare_names(ole_view(*p), name) == 0) return true;
    return false;
  }

  // Copies one element (a stream, or a storage with everything below it) into `target`.
  HRESULT copy_element(Node& element, IStorage* target, const std::u16string& name) {
    // STGM_CREATE makes the copy replace an element of the same name in the target.
    constexpr DWORD kMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    if (element.type == kStream) {
      IStream* out = nullptr;
      HRESULT hr = target->CreateStream(ole_ptr(name), kMode, 0, 0, &out);
      if (FAILED(hr)) return hr;
      std::vector<std::uint8_t> chunk;
      try {
        // Small streams get a buffer of their own size. For an empty stream the buffer is empty
        // too and the loop does not run; the element created above is the whole copy.
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(element.size, kCopyChunk)));
      } catch (const std::bad_alloc&) {
        out->Release();
        return STG_E_INSUFFICIENTMEMORY;
      }
      for (std::uint64_t at = 0; at < element.size && SUCCEEDED(hr);) {
        std::size_t done = 0;
        hr = doc_->read(element, at, chunk.data(), chunk.size(), done);
        // An empty read before `size` is reached would leave `at` unchanged and repeat the loop
        // forever, so it becomes an error.
        if (SUCCEEDED(hr) && done == 0) hr = STG_E_READFAULT;
        ULONG put = 0;
        if (SUCCEEDED(hr)) hr = out->Write(chunk.data(), static_cast<ULONG>(done), &put);
        if (SUCCEEDED(hr) && put != done) hr = STG_E_WRITEFAULT;
        at += done;
      }
      out->Release();
      return hr;
    }
    IStorage* out = nullptr;
    HRESULT hr = target->CreateStorage(ole_ptr(name), kMode, 0, 0, &out);
    if (FAILED(hr)) return hr;
    // Class and state bits are carried over; times are not. Children follow by recursion, which
    // goes only as deep as the storages nest, and the first failure stops the loop but still
    // reaches the Release below.
    hr = out->SetClass(element.clsid);
    if (SUCCEEDED(hr)) hr = out->SetStateBits(element.state_bits, 0xFFFFFFFFu);
    for (auto& c : element.children) {
      if (FAILED(hr)) break;
      hr = copy_element(*c, out, c->name);
    }
    out->Release();
    return hr;
  }

  std::u16string root_name_;
};

Document::Options options_for(DWORD mode) {
  Document::Options o;
  o.writable = writes(mode);
  o.transacted = (mode & STGM_TRANSACTED) != 0;
  return o;
}

}  // namespace

// The medium passes to the document, which is closed when the returned root object is finally
// released. `name` serves only as the name that Stat reports.
HRESULT open_storage(std::unique_ptr<Medium> medium, DWORD mode, std::u16string name,
                     IStorage** storage) {
  if (storage == nullptr) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  std::shared_ptr<Document> doc;
  HRESULT hr = Document::open(std::move(medium), options_for(mode), doc);
  if (FAILED(hr)) return hr;
  // The null node makes this the root object.
  auto* root = new (std::nothrow) Storage(doc, nullptr, mode, std::move(name));
  if (root == nullptr) return STG_E_INSUFFICIENTMEMORY;
  *storage = root;
  return S_OK;
}

HRESULT create_storage(std::unique_ptr<Medium> medium, DWORD mode, std::u16string name,
                       IStorage** storage) {
  if (storage == nullptr) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  std::shared_ptr<Document> doc;
  // Creates version 3, which means 512-byte sectors and streams of at most 2 GiB.
  HRESULT hr = Document::create(std::move(medium), options_for(mode), 3, doc);
  if (FAILED(hr)) return hr;
  auto* root = new (std::nothrow) Storage(doc, nullptr, mode, std::move(name));
  if (root == nullptr) return STG_E_INSUFFICIENTMEMORY;
  *storage = root;
  return S_OK;
}

namespace {

// Exclusive unless every other opener may read along: a reader that shares with readers.
bool exclusive_lock(DWORD mode) {
  const DWORD share = mode & kShareMask;
  // Anyone who writes locks out other openers, whatever share mode was asked for. A reader with
  // STGM_SHARE_DENY_WRITE, STGM_SHARE_DENY_NONE or no share bits gets a shared lock.
  if ((mode & kAccessMask) != STGM_READ) return true;
  return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ;
}

// Files may be opened with the different share modes, so unlike check_element_call this does not
// insist on exclusive.
HRESULT check_mode(DWORD mode) {
  if ((mode & kAccessMask) == 0x3 || (mode & kShareMask) > 0x40) return STG_E_INVALIDFLAG;
  return S_OK;
}

}  // namespace

HRESULT open_file(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                  DWORD reserved, IStorage** storage) {
  if (storage == nullptr) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (name == nullptr) return STG_E_INVALIDNAME;
  if (priority != nullptr || exclude != nullptr || reserved != 0) return STG_E_INVALIDPARAMETER;
  HRESULT hr = check_mode(mode);
  if (FAILED(hr)) return hr;
  // Creating, converting and deleting on release are not options of an open; create_file handles
  // STGM_CREATE and STGM_DELETEONRELEASE.
  if ((mode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE)) != 0) return STG_E_INVALIDFLAG;
  // An own copy of the name: the path is made from it first, then it is moved into the root
  // object.
  std::u16string wide(ole_view(name));
  platform::StorageFileRequest request;
  request.path = platform::from_utf16(wide);
  request.disposition = platform::StorageDisposition::OpenExisting;
  request.write = (mode & kAccessMask) != STGM_READ;
  request.exclusive = exclusive_lock(mode);
  std::unique_ptr<Medium> medium;
  hr = platform::open_storage_file(request, medium);
  if (FAILED(hr)) return hr;
  return open_storage(std::move(medium), mode, std::move(wide), storage);
}

HRESULT create_file(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** storage) {
  if (storage == nullptr) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (name == nullptr) return STG_E_INVALIDNAME;
  if (reserved != 0) return STG_E_INVALIDPARAMETER;
  HRESULT hr = check_mode(mode);
  if (FAILED(hr)) return hr;
  // A new file has to be written, so read-only access is refused, as is converting an existing
  // file.
  if ((mode & kAccessMask) == STGM_READ || (mode & STGM_CONVERT) != 0) return STG_E_INVALIDFLAG;
  std::u16string wide(ole_view(name));
  platform::StorageFileRequest request;
  request.path = platform::from_utf16(wide);
  // STGM_CREATE lets an existing file be emptied and reused; without it the request is for a new
  // file.
  request.disposition = (mode & STGM_CREATE) != 0 ? platform::StorageDisposition::CreateOrTruncate
                                                  : platform::StorageDisposition::CreateNew;
  request.write = true;
  request.exclusive = true;
  request.delete_on_close = (mode & STGM_DELETEONRELEASE) != 0;
  std::unique_ptr<Medium> medium;
  hr = platform::open_storage_file(request, medium);
  if (FAILED(hr)) return hr;
  return create_storage(std::move(medium), mode, std::move(wide), storage);
}

}  // namespace tessel::storage
