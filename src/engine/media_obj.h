// The engine's media object: the internal request that the public agent
// fills, and the base of every result object.
#pragma once

#include "engine/eng_interfaces.h"
#include "engine/media_cmd.h"
#include "platform/engine_string.h"

class MediaObj : public IEngMediaObj, public NonDelegatingUnknown {
public:
    explicit MediaObj(IUnknown* outer = nullptr);

    ENG_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IEngMediaObj
    // The type can be set once: a stored non-zero type is kept.
    HRESULT SetType(EngMediaType type) override;
    HRESULT GetType(EngMediaType* type) override;
    // Locations refuse an empty string and keep the old value.
    HRESULT SetSrcLoc(const EngineString& location) override;
    HRESULT GetSrcLoc(EngineString& location) override;
    HRESULT SetDestLoc(const EngineString& location) override;
    HRESULT GetDestLoc(EngineString& location) override;
    HRESULT SetSrcOption(const EngineString& option) override;
    HRESULT GetSrcOption(EngineString& option) override;
    HRESULT SetDestOption(const EngineString& option) override;
    HRESULT GetDestOption(EngineString& option) override;
    HRESULT SetCmd(const MediaCmd& cmd) override;
    HRESULT GetCmd(MediaCmd& cmd) override;
    BOOL IsValid() override;

protected:
    ~MediaObj() override = default;

    // For derived classes: what the object holds, without copies.
    const EngineString& SrcLoc() const { return srcLoc_; }
    const EngineString& DestLoc() const { return destLoc_; }
    const EngineString& SrcOption() const { return srcOption_; }
    const MediaCmd& Cmd() const { return cmd_; }
    // Stores a type whatever is set, as a result class does when it is made.
    void StoreType(EngMediaType type) { type_ = type; }

private:
    MediaCmd cmd_;
    EngMediaType type_ = ENG_MEDIA_UNKNOWN;
    EngineString srcLoc_;
    EngineString destLoc_;
    EngineString srcOption_;
    EngineString destOption_;
};

// A new request object with one reference (no outer object).
HRESULT CreateEngMediaObj(IEngMediaObj** out);
