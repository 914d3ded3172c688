// An allocator for the pool's queue nodes: nodes given back are handed out again, new ones are
// carved from blocks of many, so queueing a task costs no trip to the heap once the pool has
// seen its deepest queue, and a queued task holds exactly one node's bytes. The memory goes back
// to the heap with the cache. Used only under the pool lock.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace tessel::concurrency {

class NodeCache {
public:
  NodeCache() = default;
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;
  ~NodeCache() {
    for (void* block : blocks_) ::operator delete(block);
  }

  // A node of `size` bytes (a multiple of its alignment, at most max_align_t's), or null when
  // this cache serves another size: the first size asked for is the one it serves.
  void* take(std::size_t size) {
    if (size_ == 0 && size >= sizeof(Link) && size % alignof(Link) == 0) size_ = size;
    if (size != size_) return nullptr;
    if (free_ != nullptr) {
      Link* node = free_;
      free_ = node->next;
      return node;
    }
    if (carved_ == kPerBlock) {
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(::operator new(size_ * kPerBlock));
      carved_ = 0;
    }
    return static_cast<unsigned char*>(blocks_.back()) + size_ * carved_++;
  }
  // Takes back a node that take(size) gave; false when it was not one of this cache's size.
  bool give(void* node, std::size_t size) noexcept {
    if (size != size_) return false;
    free_ = ::new (node) Link{free_};
    return true;
  }

private:
  struct Link {
    Link* next;
  };
  static constexpr std::size_t kPerBlock = 256;
  std::size_t size_ = 0;
  Link* free_ = nullptr;
  std::vector<void*> blocks_;
  std::size_t carved_ = kPerBlock;
};

// The standard allocator interface over a NodeCache: single nodes of the cache's size come from
// it, anything else from the heap.
template <class T>
class CachedAllocator {
public:
  using value_type = T;

  explicit CachedAllocator(NodeCache* cache) noexcept : cache_(cache) {}
  template <class U>
  CachedAllocator(const CachedAllocator<U>& other) noexcept : cache_(other.cache()) {}

  T* allocate(std::size_t n) {
    if (n == 1 && alignof(T) <= alignof(std::max_align_t))
      if (void* node = cache_->take(sizeof(T))) return static_cast<T*>(node);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1 && alignof(T) <= alignof(std::max_align_t) && cache_->give(p, sizeof(T))) return;
    ::operator delete(p);
  }
  NodeCache* cache() const noexcept { return cache_; }

  template <class U>
  bool operator==(const CachedAllocator<U>& other) const noexcept {
    return cache_ == other.cache();
  }

private:
  NodeCache* cache_;
};

}  // namespace tessel::concurrency
