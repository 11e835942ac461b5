// The frame every result class is built on.
//
//   class JPEGFileObj final
//       : public ResultClass<ImgFileObj, SrcLocReset::WhenChanged, IEngJPEG, IEngMediaSeg> {
//   public:
//       using ResultClass::ResultClass;
//       HRESULT GetJPEGInfo(JPEGInfoRecord* out) override {
//           return info_.Get(out, [this](JPEGInfoRecord& rec) { return ParseJPEG(rec); });
//       }
//       HRESULT SetJPEGInfo(JPEGInfoRecord) override { return E_NOTIMPL; }
//   protected:
//       void DropParseState() override { info_.Reset(); }
//   private:
//       KeptRecord<JPEGInfoRecord> info_;
//   };
//
// ResultClass gives the class its own level of the query chain (its
// interfaces in the order listed, then Base's), the delegating operations,
// and the SetSrcLoc override: the parse state is dropped (DropParseState)
// when the path changes (image and video classes) or on every call (audio
// classes), and the path then goes on to Base::SetSrcLoc. The Set halves of
// information interfaces answer E_NOTIMPL and change nothing.
//
// A kind base (image, video, audio) is an EngInterfaces<FileObj, IEngIMG>
// or the like with its own SetSrcLoc override that drops its own state and
// ends in FileObj's; ResultClass then sits on top of it.
#pragma once

#include <utility>

#include "engine/interface_chain.h"
#include "platform/engine_string.h"

// When a new source location drops what a result class has parsed.
enum class SrcLocReset {
    WhenChanged,  // only a path that differs byte for byte from the current one
    Always,       // on every call, the same path included
};

// The outcome of one load, run at most once: a failure is kept as well, so
// a damaged file is not read again until the source location changes.
class ParseOnce {
public:
    template <class Load>
    HRESULT Run(Load&& load) {
        if (!tried_) {
            tried_ = true;
            result_ = std::forward<Load>(load)();
        }
        return result_;
    }
    void Reset() {
        tried_ = false;
        result_ = E_NOTIMPL;
    }
    bool Tried() const { return tried_; }
    HRESULT Result() const { return result_; }

private:
    bool tried_ = false;
    HRESULT result_ = E_NOTIMPL;
};

// The getter pattern over a load that more than one getter shares: E_POINTER
// for a null output (nothing parsed), the load once, and on success a copy
// of the kept record into the output. Answers the load's outcome.
template <class Out, class Kept, class Load>
HRESULT AnswerParsed(Out* out, ParseOnce& once, const Kept& kept, Load&& load) {
    if (!out) return E_POINTER;
    const HRESULT hr = once.Run(std::forward<Load>(load));
    if (SUCCEEDED(hr)) *out = kept;
    return hr;
}

// A record filled by its own load: cleared at first and by Reset, so a field
// that no step fills reads 0.
template <class Record>
class KeptRecord {
public:
    // load(Record&) fills the record and answers its outcome.
    template <class Load>
    HRESULT Get(Record* out, Load&& load) {
        if (!out) return E_POINTER;
        const HRESULT hr = once_.Run([&] { return load(record_); });
        if (SUCCEEDED(hr)) *out = record_;
        return hr;
    }
    void Reset() {
        once_.Reset();
        record_ = Record{};
    }
    Record& record() { return record_; }
    const Record& record() const { return record_; }
    ParseOnce& once() { return once_; }

private:
    ParseOnce once_;
    Record record_{};
};

template <class Base, SrcLocReset kReset, class... Own>
class ResultClass : public EngInterfaces<Base, Own...> {
public:
    using EngInterfaces<Base, Own...>::EngInterfaces;

    HRESULT SetSrcLoc(const EngineString& path) override {
        // An empty path differs from a stored one: the state goes, and the
        // base then refuses the path.
        if (kReset == SrcLocReset::Always || path.Compare(this->SrcLoc()) != 0) DropParseState();
        return Base::SetSrcLoc(path);
    }

protected:
    ~ResultClass() override = default;

    // Forget every kept outcome, parser, stream and record of the class.
    // The file information of the file object stays.
    virtual void DropParseState() = 0;
};
