// A holding pointer to an interface: it owns one reference while it holds a non-null one.
// The one owning pointer of the library and its hosts: a reference that must be dropped is
// held here, never released by hand.
//
// Assigning adds a reference to the new interface before releasing the old one (so that
// assigning a pointer to an object the old one kept alive is safe) and does nothing when
// both are the same.
#pragma once

#include <utility>

namespace lumora {

template <class I>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference of its own.
    explicit ComPtr(I* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(I* p) {
        if (p == p_)
            return *this;
        if (p)
            p->AddRef();
        I* old = std::exchange(p_, p);
        if (old)
            old->Release();
        return *this;
    }
    ComPtr& operator=(const ComPtr& other) { return *this = other.p_; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            I* old = std::exchange(p_, std::exchange(other.p_, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Takes over a reference the caller owns (no reference is added).
    static ComPtr Adopt(I* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // Takes over a reference the caller owns, releasing what was held.
    void Attach(I* p) {
        I* old = std::exchange(p_, p);
        if (old)
            old->Release();
    }
    // Hands the reference to the caller and holds nothing.
    [[nodiscard]] I* Detach() { return std::exchange(p_, nullptr); }
    // Releases the held reference (clearing the pointer first, so that a Release that
    // reaches back into this holder finds it empty).
    void Reset() {
        if (I* old = std::exchange(p_, nullptr))
            old->Release();
    }
    // For out-parameters that hand out a new reference: releases what is held first.
    I** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // Hands a new reference to an out-parameter, keeping this one.
    void CopyTo(I** out) const {
        if (p_)
            p_->AddRef();
        *out = p_;
    }

    I* get() const { return p_; }
    I* operator->() const { return p_; }
    I& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, const I* b) { return a.p_ == b; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

  private:
    I* p_ = nullptr;
};

}  // namespace lumora
