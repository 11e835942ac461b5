// The load pattern of the JPEG, BMP, PNG and TGA results: a type load and
// a format load, each run once per source location with its outcome kept
// (a failure too), over a cached type, size record and format record of
// the class's own. The image-information getter runs the format load and
// marks both information kinds loaded; the format getter runs it only when
// the format is not loaded yet.
#pragma once

#include "engine/result_class.h"
#include "image/image_file.h"
#include "media/image/img_file_obj.h"

class LoadingImgFileObj : public ImgSegFileObj {
public:
    using ImgSegFileObj::ImgSegFileObj;

    HRESULT GetImgType(VTL_ImgType* type) override;
    HRESULT GetImgInfo(ImgInfoRecord* info) override;

protected:
    ~LoadingImgFileObj() override = default;

    void StoreConfirmedType(VTL_ImgType type) override { ownType_ = type; }

    // The class's format load: fills imageInfo_ and its record. Called with
    // the format marked loaded.
    virtual HRESULT LoadFormat(ImageReader& reader) = 0;
    // Back to a fresh record when the source changes.
    virtual void ClearRecord() = 0;

    // The format getter's body.
    template <class Record>
    HRESULT AnswerFormat(Record* out, const Record& record) {
        if (!out) return E_POINTER;
        if (!formatLoaded_) formatResult_ = RunFormatLoad();
        if (FAILED(formatResult_)) return formatResult_;
        try {
            *out = record;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        return formatResult_;
    }
    // The format load's frame: the reader, the type check, then LoadFormat.
    HRESULT RunFormatLoad();
    static HRESULT AskRecord(ImageReader& reader, void* record, DWORD size) {
        return AskImageRecord(reader, record, size);
    }
    // What a new source location drops.
    void DropLoads();

    bool InfoLoaded() const { return infoLoaded_; }
    HRESULT InfoResult() const { return infoResult_; }
    // Runs the load of the image-information getter when it has not run.
    void EnsureInfoLoaded();

    VTL_ImgType ownType_ = VTL_IMG_UNKNOWN;
    ImgInfoRecord imageInfo_;

private:
    bool typeLoaded_ = false;
    bool infoLoaded_ = false;
    bool formatLoaded_ = false;
    HRESULT typeResult_ = S_OK;
    HRESULT infoResult_ = S_OK;
    HRESULT formatResult_ = S_OK;
};

// One loading class: its format interface first in the query chain, and
// its loads dropped for a new path.
template <class... Own>
class LoadingImgClass : public ResultClass<LoadingImgFileObj, SrcLocReset::WhenChanged, Own...> {
public:
    using ResultClass<LoadingImgFileObj, SrcLocReset::WhenChanged, Own...>::ResultClass;

protected:
    ~LoadingImgClass() override = default;
    void DropParseState() override {
        this->DropLoads();
        this->ClearRecord();
    }
};
