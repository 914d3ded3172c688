// One held COM reference: released when replaced, cleared or destroyed.
#pragma once

#include <tessel/win32.h>

#include <utility>

namespace tessel::host {

class ComRef {
public:
  ComRef() = default;
  ~ComRef() { clear(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  IUnknown* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Keeps `object` with a reference of its own (null allowed) and releases the previous one.
  void set(IUnknown* object) {
    if (object != nullptr) object->AddRef();
    adopt(object);
  }
  // Takes over a reference the caller already holds.
  void adopt(IUnknown* object) {
    IUnknown* old = std::exchange(p_, object);
    if (old != nullptr) old->Release();
  }
  void clear() { adopt(nullptr); }

  // Stores the object in *out with a new reference (null when none).
  void copy_to(IUnknown** out) const {
    if (p_ != nullptr) p_->AddRef();
    *out = p_;
  }

private:
  IUnknown* p_ = nullptr;
};

}  // namespace tessel::host
