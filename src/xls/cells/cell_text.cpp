// Text blocks: the wide copy made on demand, and the form a wide text is kept in.
#include "xls/cells/cell_text.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/anon_memory.h"
#include "platform/thread.h"

namespace YExcel {
namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// A page begins with the count of its blocks still alive, plus one while its pool still makes
// blocks in it.
std::atomic<std::uint32_t>& LiveBlocks(char* page) {
  return *reinterpret_cast<std::atomic<std::uint32_t>*>(page);
}

char* PageOf(const void* block) {
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(block) & ~(TextPool::kPage - 1));
}

// A fresh page, mapped on its own: the heap's aligned allocations of this size would each leave
// a stretch before them that its bookkeeping touches.
char* MapPage() {
  auto* page = static_cast<char*>(tessel::platform::map_aligned_pages(TextPool::kPage));
  if (page == nullptr) throw std::bad_alloc();
  return page;
}

// A fresh page, its memory present: it is filled at once, so it is asked for in one call.
char* MakePage() {
  char* page = MapPage();
  tessel::platform::populate(page, TextPool::kPage);
  return page;
}

void FreePage(char* page) { tessel::platform::unmap_pages(page, TextPool::kPage); }

void Drop(char* page, std::uint32_t count) {
  if (LiveBlocks(page).fetch_sub(count, std::memory_order_acq_rel) == count) {
    LiveBlocks(page).~atomic();
    FreePage(page);
  }
}


// The pages of wide copies made present on a thread of their own while copies are written into
// them: reading every wide text of a large workbook fills a page every millisecond or two, and
// the system's work of giving fresh memory then goes on beside the copying instead of in its
// way. The thread starts once copies fill pages one after another, and ends when no page has
// come for a while; the copying never waits for it (a page it has not reached yet is faulted in
// as it is written, as any memory is).
class PageFiller {
public:
  // Makes `page` (of TextPool::kPage bytes, held once more for the filler) present, and drops
  // that hold; without a thread, only drops it.
  void Fill(char* page) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (pending_ == nullptr && (running_ || Start())) {
        pending_ = page;
        page = nullptr;
      }
    }
    if (page != nullptr) Drop(page, 1);
    else wake_.notify_one();
  }

private:
  static constexpr auto kIdle = std::chrono::seconds(1);

  // Under the lock.
  bool Start() {
    try {
      tessel::platform::start_thread([this] { Run(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    running_ = true;
    return true;
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (!wake_.wait_for(hold, kIdle, [this] { return pending_ != nullptr; })) {
        running_ = false;
        return;
      }
      char* page = pending_;
      pending_ = nullptr;
      hold.unlock();
      tessel::platform::populate(page, TextPool::kPage);
      Drop(page, 1);
      hold.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  char* pending_ = nullptr;  // the page to make present next
  bool running_ = false;
};

// The wchar_t copies that GetWString makes of UTF-16 texts where wchar_t is 32 bits: made one
// after another in pages of their own, like loaded texts, so that making one and dropping it
// cost no call to the heap (hundreds of thousands of them go together when a loaded workbook
// goes). One page is being filled at a time, for every thread; it is kept for the next copies
// when all of its copies are gone.
struct WidePages {
  std::mutex lock;
  char* page = nullptr;
  char* next = nullptr;
  std::size_t left = 0;
  // Pages filled one after another: from the third on, the filler makes each one present.
  std::size_t run = 0;
  std::chrono::steady_clock::time_point last{};
  PageFiller filler;
};
WidePages& Wides() {
  static auto* pages = new WidePages;  // never destroyed: copies may go after static destructors
  return *pages;
}

// A larger copy is an allocation of its own, so that a page is not left mostly empty for it.
constexpr std::size_t kLargestPooledWide = std::size_t{64} << 10;
std::size_t WideBytes(std::size_t count) { return (count * sizeof(wchar_t) + 7) & ~std::size_t{7}; }

wchar_t* NewWide(std::size_t count) {
  const std::size_t size = WideBytes(count);
  if (size > kLargestPooledWide) return new wchar_t[count];
  WidePages& w = Wides();
  const std::lock_guard<std::mutex> hold(w.lock);
  if (size > w.left) {
    if (w.page != nullptr) Drop(w.page, 1);  // the pages' own hold: it goes with its copies
    w.page = nullptr;
    w.left = 0;
    // Its memory comes as it is written, unless copies are filling pages fast.
    char* page = MapPage();
    const auto now = std::chrono::steady_clock::now();
    w.run = now - w.last < std::chrono::milliseconds(100) ? w.run + 1 : 1;
    w.last = now;
    new (page) std::atomic<std::uint32_t>(w.run >= 3 ? 2 : 1);
    w.page = page;
    w.next = page + TextPool::kHeader;
    w.left = TextPool::kPage - TextPool::kHeader;
    if (w.run >= 3) w.filler.Fill(page);
  }
  // Other threads may drop copies of this page meanwhile.
  LiveBlocks(w.page).fetch_add(1, std::memory_order_relaxed);
  auto* wide = reinterpret_cast<wchar_t*>(w.next);
  w.next += size;
  w.left -= size;
  return wide;
}

// Drops a copy made by NewWide(count).
void DeleteWide(wchar_t* wide, std::size_t count) {
  if (WideBytes(count) > kLargestPooledWide)
    delete[] wide;
  else
    Drop(PageOf(wide), 1);
}

}  // namespace

// Units as wchar_t: a surrogate pair becomes one character, a lone surrogate stays as it is.
const wchar_t* CellText::Widen(TextForm form) const {
  wchar_t* const wide = NewWide(std::size_t{length} + 1);
  std::size_t n = 0;
  if (form == kUtf16Text || kWcharIsUtf16) {
    // No pairs to join: unit for unit.
    const char16_t* units = Chars<char16_t>();
    for (std::uint32_t i = 0; i < length; ++i) wide[i] = static_cast<wchar_t>(units[i]);
    n = length;
  } else {
    const char16_t* units = Chars<char16_t>();
    for (std::uint32_t i = 0; i < length; ++i) {
      char32_t c = units[i];
      if (!kWcharIsUtf16 && IsHigh(units[i]) && i + 1 < length && IsLow(units[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      }
      wide[n++] = static_cast<wchar_t>(c);
    }
  }
  wide[n] = 0;
  // Another thread may have made it meanwhile: the first one made stays.
  wchar_t* expected = nullptr;
  if (Slot().compare_exchange_strong(expected, wide, std::memory_order_acq_rel)) return wide;
  DeleteWide(wide, std::size_t{length} + 1);
  return expected;
}

void CellText::Destroy() {
  if (slotted) {
    if (wchar_t* wide = Slot().load(std::memory_order_acquire)) DeleteWide(wide, std::size_t{length} + 1);
  }
  if (pooled) return TextPool::Free(this);
  void* memory = Memory();
  this->~CellText();
  ::operator delete(memory);
}

// The pages of a large pool, made on a thread of their own a few pages ahead of the filling:
// the system's work of giving a process fresh memory then goes on beside the filling instead
// of in its way. What is made and not taken is given back when the pool goes.
class TextPool::Supply {
public:
  Supply() {
    ready_.reserve(kAhead);  // so that the thread never allocates while it holds the lock
    thread_ = tessel::platform::start_thread([this] { Run(); });
  }
  Supply(const Supply&) = delete;
  Supply& operator=(const Supply&) = delete;
  ~Supply() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (char* page : ready_) FreePage(page);
  }

  // A page made ready, or null when none is yet.
  char* Take() {
    char* page = nullptr;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (ready_.empty()) return nullptr;
      page = ready_.front();
      ready_.erase(ready_.begin());
    }
    wake_.notify_one();
    return page;
  }

private:
  static constexpr std::size_t kAhead = 4;

  void Run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return stop_ || ready_.size() < kAhead; });
        if (stop_) return;
      }
      char* page = nullptr;
      try {
        page = MakePage();
      } catch (const std::bad_alloc&) {
        return;  // the filling makes its own pages, and fails there if it must
      }
      const std::lock_guard<std::mutex> hold(lock_);
      if (stop_) {
        FreePage(page);
        return;
      }
      ready_.push_back(page);
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<char*> ready_;
  bool stop_ = false;
  std::thread thread_;
};

TextPool::TextPool() = default;

void TextPool::NewPage() {
  ClosePage();
  // Past a few pages the pool is a large table's: the next pages are made ahead.
  constexpr std::size_t kPagesAlone = 3;
  if (++pages_ == kPagesAlone && !supply_) {
    try {
      supply_ = std::make_unique<Supply>();
    } catch (const std::system_error&) {
      // No thread to spare: every page is made here.
    }
  }
  char* page = supply_ ? supply_->Take() : nullptr;
  // A pool's first page comes as it is written: most pools are small.
  if (page == nullptr) page = pages_ == 1 ? MapPage() : MakePage();
  page_ = page;
  new (page_) std::atomic<std::uint32_t>(1);
  next_ = page_ + kHeader;
  left_ = kPage - kHeader;
}

void TextPool::ClosePage() {
  if (page_ == nullptr) return;
  Drop(page_, 1);  // the pool's own hold
  page_ = nullptr;
}

TextPool::~TextPool() {
  // No block comes after the last one: the rest of the page goes back.
  if (page_ != nullptr) tessel::platform::discard_pages(next_, left_);
  ClosePage();
  supply_.reset();
}

void TextPool::Free(CellText* block) {
  char* page = PageOf(block);
  block->~CellText();
  Drop(page, 1);
}

TextForm Utf16FormOf(std::u16string_view units) {
  if (kWcharIsUtf16) return kUtf16Text;
  for (std::size_t i = 0; i + 1 < units.size(); ++i)
    if (IsHigh(units[i]) && IsLow(units[i + 1])) return kUtf16PairText;
  return kUtf16Text;
}

namespace {

// Whether any of the four 16-bit units in `v` is zero.
constexpr std::uint64_t kLow = 0x0001000100010001, kHigh = 0x8000800080008000;
std::uint64_t ZeroUnits(std::uint64_t v) { return (v - kLow) & ~v & kHigh; }

}  // namespace

TextForm Utf16FormOf(std::u16string_view units, bool& zero) {
  // Four units at a time: a zero unit, or a surrogate (its top five bits 11011).
  std::uint64_t odd = 0;
  std::size_t i = 0;
  for (; i + 4 <= units.size(); i += 4) {
    std::uint64_t v;
    std::memcpy(&v, units.data() + i, sizeof v);
    odd |= ZeroUnits(v) | ZeroUnits((v & 0xF800F800F800F800) ^ 0xD800D800D800D800);
  }
  for (; i < units.size(); ++i)
    odd |= units[i] == 0 || (units[i] & 0xF800) == 0xD800;
  if (odd == 0) {
    zero = false;
    return kUtf16Text;
  }
  zero = units.find(u'\0') != std::u16string_view::npos;
  return Utf16FormOf(units);
}

// UTF-16 where that gives back the same wchar_t; otherwise (a surrogate code or a value past
// U+10FFFF in a 32-bit wchar_t) the wchar_t themselves.
CellText* MakeWideText(const wchar_t* text, std::size_t length, TextForm& form) {
  if (kWcharIsUtf16) {
    form = kUtf16Text;
    return CellText::Make(reinterpret_cast<const char16_t*>(text), length);
  }
  std::size_t units = length;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint32_t>(text[i]);
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
      form = kWcharText;
      return CellText::Make(text, length);
    }
    units += c > 0xFFFF;
  }
  form = units == length ? kUtf16Text : kUtf16PairText;
  CellText* block = CellText::Allocate<char16_t>(units);
  char16_t* out = block->Units<char16_t>();
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<std::uint32_t>(text[i]);
    if (c > 0xFFFF) {
      c -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(c);
    }
  }
  return block;
}

}  // namespace YExcel
