// COM helpers shared by the Windows adapters (audio devices, endpoint management). Include only
// from win32/ sources: this header pulls in <windows.h>.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <utility>

namespace nalvoro::win32 {

// An owned COM interface pointer, released once.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out-parameters that hand out a new reference: releases what is held first.
    T** put() {
        reset();
        return &pointer_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (pointer_ != nullptr) {
            pointer_->Release();
            pointer_ = nullptr;
        }
    }

  private:
    T* pointer_ = nullptr;
};

// Memory that COM hands out and the caller frees with CoTaskMemFree.
template <typename T>
struct CoTaskMemory {
    T* pointer = nullptr;
    CoTaskMemory() = default;
    explicit CoTaskMemory(T* owned) : pointer(owned) {}
    CoTaskMemory(const CoTaskMemory&) = delete;
    CoTaskMemory& operator=(const CoTaskMemory&) = delete;
    ~CoTaskMemory() { CoTaskMemFree(pointer); }
};

}  // namespace nalvoro::win32
