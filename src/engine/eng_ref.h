// An owned reference to an engine interface, released when it goes.
#pragma once

template <class I>
class EngRef {
public:
    EngRef() = default;
    // Adopts a reference the caller already holds.
    explicit EngRef(I* p) : p_(p) {}
    ~EngRef() { Reset(); }
    EngRef(const EngRef&) = delete;
    EngRef& operator=(const EngRef&) = delete;
    EngRef(EngRef&& other) noexcept : p_(other.Detach()) {}
    EngRef& operator=(EngRef&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = other.Detach();
        }
        return *this;
    }

    I* Get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Slot for an out reference; drops the one held before.
    I** Put() {
        Reset();
        return &p_;
    }
    I* Detach() {
        I* p = p_;
        p_ = nullptr;
        return p;
    }
    void Reset() {
        if (p_) {
            I* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }

private:
    I* p_ = nullptr;
};
