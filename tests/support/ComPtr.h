// A small owning pointer for COM interfaces in tests.
#pragma once

#include <windows.h>

// Holds one reference to a COM interface: a copy calls AddRef, a move takes the pointer over and
// leaves the source null, and destruction or Reset calls Release.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : p_(other.p_)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~ComPtr() { Reset(); }
    // The argument is taken by value, so the copy or move happens first; the swap then leaves the
    // old pointer in `other`, whose destructor releases it.
    ComPtr& operator=(ComPtr other)
    {
        T* t = p_;
        p_ = other.p_;
        other.p_ = t;
        return *this;
    }
    void Reset()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    T* Detach()
    {
        T* t = p_;
        p_ = nullptr;
        return t;
    }
    // Any held reference is released before the address is handed out, so a call that fills the
    // out-parameter does not leak it.
    void** Out()
    {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    T** Addr()
    {
        Reset();
        return &p_;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};
