// The registry on POSIX: a tree of keys with values, guarded by one lock, with the rules of
// the Win32 calls: names compare without regard to case and keep the case they were made
// with, subkeys enumerate in name order and values in the order they were made, a key with
// subkeys cannot be deleted on its own, and an open handle to a deleted key answers
// ERROR_KEY_DELETED.
#include "platform/registry.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <mutex>

#include "platform/posix/registry_tree.h"

namespace tessel::platform {
namespace {

// The registry's own limits: key names up to 255 characters, value names up to 16383.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;

struct Value {
  std::wstring name;
  RegistryType type;
  std::vector<std::uint8_t> data;
};

// A node is owned by its parent's list and by every handle open on it, so it outlives its removal
// from the tree; deleted is what tells such a handle that the key is gone.
struct Node {
  std::wstring name;
  bool deleted = false;
  std::vector<Value> values;
  std::vector<std::shared_ptr<Node>> subkeys;  // in name order
};

struct Handle {
  std::shared_ptr<Node> node;
};

// Orders names by their upper-case characters, and a name that is a prefix of another comes first:
// "Soft" sorts before "SOFTWARE". Lookup and insertion both depend on this one order, so a change
// here must keep it consistent for the two.
int compare_names(const std::wstring& a, const std::wstring& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    wint_t x = std::towupper(static_cast<wint_t>(a[i]));
    wint_t y = std::towupper(static_cast<wint_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

struct Tree {
  std::mutex lock;
  std::shared_ptr<Node> roots[5];
  Handle root_handles[5];

  Tree() { reset(); }

  // Takes no lock itself: the constructor runs before anyone can share the tree, and
  // registry_clear already holds the lock, which is not recursive.
  void reset() {
    for (auto& root : roots) {
      // Callers may still hold handles into the old tree; marking it makes them answer kKeyDeleted
      // instead of working on detached nodes.
      if (root) mark_deleted(*root);
      root = std::make_shared<Node>();
    }
    // HKCR is HKLM\Software\Classes.
    auto software = std::make_shared<Node>();
    software->name = L"Software";
    auto classes = std::make_shared<Node>();
    classes->name = L"Classes";
    software->subkeys.push_back(classes);
    roots[static_cast<int>(RegistryRoot::LocalMachine)]->subkeys.push_back(software);
    // Both roots now share one node, so a key made under ClassesRoot also appears under
    // LocalMachine, and the other way round. The node the loop made for this root is dropped.
    roots[static_cast<int>(RegistryRoot::ClassesRoot)] = classes;
    // Has to come last, since the handles must share the final nodes, including the replaced
    // ClassesRoot.
    for (int i = 0; i < 5; ++i) root_handles[i].node = roots[i];
  }

  static void mark_deleted(Node& node) {
    node.deleted = true;
    for (auto& sub : node.subkeys) mark_deleted(*sub);
  }
};

Tree& tree() {
  static Tree* t = new Tree;  // never destroyed: handles may outlive static destruction
  return *t;
}

// The raw pointer stays valid only while the key's handle keeps its node. The deleted flag is not
// looked at here; callers test it once they hold the lock.
Node* node_of(const RegistryKey& key) {
  if (!key.is_open()) return nullptr;
  return static_cast<Handle*>(key.handle())->node.get();
}

// When nothing matches, the iterator is the place to insert: with "Alpha" and "Gamma" present,
// "beta" yields the position of "Gamma". Use it under the lock and before the list changes.
std::vector<std::shared_ptr<Node>>::iterator find_subkey(Node& parent, const std::wstring& name,
                                                         bool& found) {
  auto it = std::lower_bound(parent.subkeys.begin(), parent.subkeys.end(), name,
                             [](const std::shared_ptr<Node>& n, const std::wstring& s) {
                               return compare_names(n->name, s) < 0;
                             });
  found = it != parent.subkeys.end() && compare_names((*it)->name, name) == 0;
  return it;
}

// Splits a path of keys; false when a part is empty or too long.
bool split_path(const std::wstring& path, std::vector<std::wstring>& parts) {
  parts.clear();
  if (path.empty()) return true;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find(L'\\', start);
    std::wstring part = path.substr(start, slash == std::wstring::npos ? std::wstring::npos
                                                                       : slash - start);
    // Leading, trailing and doubled backslashes all leave an empty part and fail here.
    if (part.empty() || part.size() > kMaxKeyName) return false;
    parts.push_back(std::move(part));
    if (slash == std::wstring::npos) return true;
    start = slash + 1;
  }
}

// Walks the path one key at a time under a single hold of the lock. With create set, each missing
// key on the way is made, not just the last, and an existing one is simply opened. An empty name
// opens another handle to the parent itself. On failure out is left as it was.
long open_path(const RegistryKey& parent, const std::wstring& name, bool create,
               RegistryKey& out) {
  Node* start = node_of(parent);
  if (start == nullptr) return registry_error::kInvalidHandle;
  std::vector<std::wstring> parts;
  if (!split_path(name, parts)) return registry_error::kInvalidParameter;
  Tree& t = tree();
  std::lock_guard guard(t.lock);
  if (start->deleted) return registry_error::kKeyDeleted;
  std::shared_ptr<Node> node = static_cast<Handle*>(parent.handle())->node;
  for (const auto& part : parts) {
    bool found = false;
    auto it = find_subkey(*node, part, found);
    if (found) {
      node = *it;
    } else if (create) {
      auto sub = std::make_shared<Node>();
      sub->name = part;
      // Inserting at the position the search returned keeps the list sorted, which the binary
      // search requires.
      node->subkeys.insert(it, sub);
      node = sub;
    } else {
      return registry_error::kFileNotFound;
    }
  }
  out.reset(new Handle{node}, true);
  return registry_error::kSuccess;
}

}  // namespace

void close_registry_handle(void* handle) { delete static_cast<Handle*>(handle); }

RegistryKey registry_root(RegistryRoot root) {
  RegistryKey key;
  // This handle is an element of the tree's own array, not made by new, so it must not reach
  // close_registry_handle; hence false here, where open_path passes true for a handle it
  // allocated.
  key.reset(&tree().root_handles[static_cast<int>(root)], false);
  return key;
}

long registry_create_key(const RegistryKey& parent, const std::wstring& name, RegistryKey& out) {
  return open_path(parent, name, true, out);
}

long registry_open_key(const RegistryKey& parent, const std::wstring& name, RegistryKey& out) {
  return open_path(parent, name, false, out);
}

long registry_set_value(const RegistryKey& key, const std::wstring& name, RegistryType type,
                        const std::vector<std::uint8_t>& data) {
  Node* node = node_of(key);
  if (node == nullptr) return registry_error::kInvalidHandle;
  if (name.size() > kMaxValueName) return registry_error::kInvalidParameter;
  Tree& t = tree();
  std::lock_guard guard(t.lock);
  if (node->deleted) return registry_error::kKeyDeleted;
  for (auto& value : node->values) {
    if (compare_names(value.name, name) == 0) {
      // Overwriting in place keeps the value's position in the enumeration and the spelling it was
      // first given.
      value.type = type;
      value.data = data;
      return registry_error::kSuccess;
    }
  }
  node->values.push_back(Value{name, type, data});
  return registry_error::kSuccess;
}

long registry_query_value(const RegistryKey& key, const std::wstring& name, RegistryType& type,
                          std::vector<std::uint8_t>& data) {
  Node* node = node_of(key);
  if (node == nullptr) return registry_error::kInvalidHandle;
  Tree& t = tree();
  std::lock_guard guard(t.lock);
  if (node->deleted) return registry_error::kKeyDeleted;
  for (const auto& value : node->values) {
    if (compare_names(value.name, name) == 0) {
      type = value.type;
      data = value.data;
      return registry_error::kSuccess;
    }
  }
  return registry_error::kFileNotFound;
}

long registry_delete_value(const RegistryKey& key, const std::wstring& name) {
  Node* node = node_of(key);
  if (node == nullptr) return registry_error::kInvalidHandle;
  Tree& t = tree();
  std::lock_guard guard(t.lock);
  if (node->deleted) return registry_error::kKeyDeleted;
  for (auto it = node->values.begin(); it != node->values.end(); ++it) {
    if (compare_names(it->name, name) == 0) {
      // Later values move down by one: after index 0 is erased, the former index 1 is found at 0,
      // which matters to a caller enumerating while deleting.
      node->values.erase(it);
      return registry_error::kSuccess;
    }
  }
  return registry_error::kFileNotFound;
}

namespace {

// Deletes the last key of the path, and with tree_too everything below it. Deleting the node
// shared with ClassesRoot through LocalMachine also makes the ClassesRoot handle answer
// kKeyDeleted until registry_clear builds a new tree.
long delete_subkey(const RegistryKey& parent, const std::wstring& name, bool tree_too) {
  Node* node = node_of(parent);
  if (node == nullptr) return registry_error::kInvalidHandle;
  std::vector<std::wstring> parts;
  // An empty path would mean the parent itself, which has no entry here to erase, so it is
  // refused.
  if (!split_path(name, parts) || parts.empty()) return registry_error::kInvalidParameter;
  Tree& t = tree();
  std::lock_guard guard(t.lock);
  if (node->deleted) return registry_error::kKeyDeleted;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    bool found = false;
    auto it = find_subkey(*node, parts[i], found);
    if (!found) return registry_error::kFileNotFound;
    // A raw pointer is enough on the way down, as the parents own these nodes and the lock keeps
    // them from being removed.
    node = it->get();
  }
  bool found = false;
  auto it = find_subkey(*node, parts.back(), found);
  if (!found) return registry_error::kFileNotFound;
  if (!tree_too && !(*it)->subkeys.empty()) return registry_error::kAccessDenied;
  // Marking comes before the erase, which may release the last reference to the node. It covers
  // the descendants too, so handles open further down also see the deletion.
  Tree::mark_deleted(**it);
  node->subkeys.erase(it);
  return registry_error::kSuccess;
}

}  // namespace

long registry_delete_key(const RegistryKey& parent, const std::wstring& name) {
  return delete_subkey(parent, name, false);
}

long registry_delete_tree(const RegistryKey& parent, const std::wstring& name) {
  return delete_subkey(parent, name, true);
}

long registry_enum_key(const RegistryKey& key, std::uint32_t index, std::wstring& name) {
  Node* node = node_of(key);
  if (node == nullptr) return registry_error::kInvalidHandle;
  Tree& t = tree();
  std::lock_guard guard(t.lock);
  if (node->deleted) return registry_error::kKeyDeleted;
  if (index >= node->subkeys.size()) return registry_error::kNoMoreItems;
  // Indexes follow the sorted list, so a key created or deleted between two calls can shift the
  // ones after it.
  name = node->subkeys[index]->name;
  return registry_error::kSuccess;
}

long registry_enum_value(const RegistryKey& key, std::uint32_t index, std::wstring& name) {
  Node* node = node_of(key);
  if (node == nullptr) return registry_error::kInvalidHandle;
  Tree& t = tree();
  std::lock_guard guard(t.lock);
  if (node->deleted) return registry_error::kKeyDeleted;
  if (index >= node->values.size()) return registry_error::kNoMoreItems;
  name = node->values[index].name;
  return registry_error::kSuccess;
}

namespace posix {

void registry_clear() {
  Tree& t = tree();
  std::lock_guard guard(t.lock);
  t.reset();
}

}  // namespace posix
}  // namespace tessel::platform
