// EngInterfaces<Base, Own...>: an engine class that adds the interfaces Own
// to Base (an engine class such as FileObj or a kind base). It supplies the
// three delegating operations for every interface of the object and the
// class's level of the query chain: Own's ids in the order given (each Own
// needs ENG_INTERFACE_ID), then Base's chain. Constructors are Base's.
#pragma once

#include "engine/non_delegating_unknown.h"

template <class Base, class... Own>
class EngInterfaces : public Base, public Own... {
public:
    using Base::Base;

    ENG_DELEGATING_UNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        HRESULT hr = E_NOINTERFACE;
        // The first of Own whose id matches answers.
        ((hr == E_NOINTERFACE && IsEqualIID(iid, EngIidOf<Own>::Get())
              ? (hr = AnswerInterface(static_cast<Own*>(this), out), true)
              : false),
         ...);
        if (hr != E_NOINTERFACE) return hr;
        return Base::NonDelegatingQueryInterface(iid, out);
    }

protected:
    ~EngInterfaces() override = default;
};
