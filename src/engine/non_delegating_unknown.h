// The engine's object model: every engine object counts its references in
// a NonDelegatingUnknown and every interface it exposes delegates
// QueryInterface, AddRef and Release to the object's controlling IUnknown.
//
// Engine classes derive from several interfaces (and later classes from
// shared bases), so a pointer to an object is never taken for a pointer to
// one of its interfaces or back: interfaces are obtained through
// QueryInterface (EngQuery) and objects are created through CreateEngObject.
#pragma once

#include <new>
#include <utility>

#include <vtlqro/vtlbase.h>

// The private id of an engine interface; specialised next to each interface
// with ENG_INTERFACE_ID.
template <class I>
struct EngIidOf;

#define ENG_INTERFACE_ID(Interface, iid)        \
    template <>                                 \
    struct EngIidOf<Interface> {                \
        static const IID& Get() { return iid; } \
    }

class NonDelegatingUnknown {
public:
    // outer: the controlling IUnknown of an aggregating object, or null for
    // an object that controls itself.
    explicit NonDelegatingUnknown(IUnknown* outer);
    NonDelegatingUnknown(const NonDelegatingUnknown&) = delete;
    NonDelegatingUnknown& operator=(const NonDelegatingUnknown&) = delete;

    // Each class that adds interfaces answers its own ids first and then
    // hands the call to its base; this level answers IUnknown only.
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out);
    virtual ULONG NonDelegatingAddRef();
    // Destroys the object when the count reaches 0.
    virtual ULONG NonDelegatingRelease();

    // The object's own IUnknown: its identity when it is not aggregated.
    IUnknown* NonDelegatingIUnknown() { return &inner_; }
    IUnknown* ControllingUnknown() const { return owner_; }

protected:
    virtual ~NonDelegatingUnknown() = default;

    HRESULT DelegatingQueryInterface(REFIID iid, void** out) { return owner_->QueryInterface(iid, out); }
    ULONG DelegatingAddRef() { return owner_->AddRef(); }
    ULONG DelegatingRelease() { return owner_->Release(); }

private:
    // The non-delegating part as a real IUnknown, so that it can be the
    // controlling unknown and be handed out without any cast.
    class Inner final : public IUnknown {
    public:
        explicit Inner(NonDelegatingUnknown* self) : self_(self) {}
        HRESULT QueryInterface(REFIID iid, void** out) override {
            return self_->NonDelegatingQueryInterface(iid, out);
        }
        ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
        ULONG Release() override { return self_->NonDelegatingRelease(); }

    private:
        NonDelegatingUnknown* self_;
    };

    Inner inner_{this};
    LONG volatile refs_ = 0;
    IUnknown* const owner_;
};

// The three delegating operations; every class that adds interfaces states
// them once so they are the final overriders for all of its interfaces.
#define ENG_DELEGATING_UNKNOWN                                   \
    HRESULT QueryInterface(REFIID iid, void** out) override {    \
        return this->DelegatingQueryInterface(iid, out);         \
    }                                                            \
    ULONG AddRef() override { return this->DelegatingAddRef(); } \
    ULONG Release() override { return this->DelegatingRelease(); }

// Answers one interface part of a query: stores it and takes a reference
// through it.
template <class I>
HRESULT AnswerInterface(I* part, void** out) {
    *out = part;
    part->AddRef();
    return S_OK;
}

// QueryInterface for the engine interface I; *out is null on failure.
template <class I, class From>
HRESULT EngQuery(From* from, I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!from) return E_POINTER;
    void* p = nullptr;
    const HRESULT hr = from->QueryInterface(EngIidOf<I>::Get(), &p);
    if (FAILED(hr)) return hr;
    *out = static_cast<I*>(p);
    return hr;
}

// Creates a T without an outer object and answers its interface I with one
// reference (E_OUTOFMEMORY when it cannot be allocated). The constructor
// takes the outer object first and then args.
template <class T, class I, class... Args>
HRESULT CreateEngObject(I** out, Args&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* obj = new (std::nothrow) T(nullptr, std::forward<Args>(args)...);
    if (!obj) return E_OUTOFMEMORY;
    obj->NonDelegatingAddRef();
    const HRESULT hr = EngQuery(obj->NonDelegatingIUnknown(), out);
    obj->NonDelegatingRelease();  // destroys it when the query failed
    return hr;
}
