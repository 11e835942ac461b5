// The frame of the result classes, exercised by a small class of the kind a
// format Part would add: one information interface with a Get/Set pair over
// a load that counts how often it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/eng_ref.h"
#include "engine/file_obj.h"
#include "engine/result_class.h"
#include "engine_doubles.h"

namespace {

struct SizeRecord {
    DWORD width = 0;
    DWORD height = 0;
    EngineString label;
};

struct IEngTestInfo : IUnknown {
    virtual HRESULT GetTestInfo(SizeRecord* out) = 0;
    virtual HRESULT SetTestInfo(SizeRecord info) = 0;
    virtual HRESULT GetTestCount(DWORD* out) = 0;
    virtual HRESULT SetTestCount(DWORD count) = 0;
};
struct IEngTestOther : IUnknown {
    virtual HRESULT GetKindResets(int* count) = 0;
};
const IID IID_IEngTestInfo = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
const IID IID_IEngTestOther = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBC}};
}  // namespace
ENG_INTERFACE_ID(IEngTestInfo, IID_IEngTestInfo);
ENG_INTERFACE_ID(IEngTestOther, IID_IEngTestOther);

namespace {

// A kind base in the manner of the image, video and audio bases: one
// interface of its own and its own SetSrcLoc, ending in FileObj's.
class TestKindBase : public EngInterfaces<FileObj, IEngTestOther> {
public:
    explicit TestKindBase(IUnknown* outer) : EngInterfaces(outer) { SetFileType(VTL_IMG_FILE); }
    HRESULT GetKindResets(int* count) override {
        *count = kindResets;
        return S_OK;
    }
    HRESULT SetSrcLoc(const EngineString& path) override {
        ++kindResets;
        return FileObj::SetSrcLoc(path);
    }
    int kindResets = 0;
};

template <SrcLocReset kReset>
class TestResult : public ResultClass<TestKindBase, kReset, IEngTestInfo> {
public:
    TestResult(IUnknown* outer, int* loads, HRESULT* answer)
        : ResultClass<TestKindBase, kReset, IEngTestInfo>(outer), loads_(loads), answer_(answer) {}

    HRESULT GetTestInfo(SizeRecord* out) override {
        return info_.Get(out, [this](SizeRecord& rec) { return Load(rec); });
    }
    HRESULT SetTestInfo(SizeRecord) override { return E_NOTIMPL; }
    // A second getter over the same load.
    HRESULT GetTestCount(DWORD* out) override {
        return AnswerParsed(out, info_.once(), count_, [this] { return Load(info_.record()); });
    }
    HRESULT SetTestCount(DWORD) override { return E_NOTIMPL; }

protected:
    void DropParseState() override {
        info_.Reset();
        count_ = 0;
    }

private:
    HRESULT Load(SizeRecord& rec) {
        ++*loads_;
        if (FAILED(*answer_)) return *answer_;
        rec.width = 640;
        rec.height = 480;
        rec.label = this->SrcLoc();
        count_ = static_cast<DWORD>(*loads_);
        return *answer_;
    }

    int* loads_;
    HRESULT* answer_;
    KeptRecord<SizeRecord> info_;
    DWORD count_ = 0;
};

template <SrcLocReset kReset>
struct Made {
    int loads = 0;
    HRESULT answer = S_OK;
    EngRef<IEngMediaObj> obj;
    EngRef<IEngTestInfo> info;
    Made() {
        EXPECT_EQ(CreateEngObject<TestResult<kReset>>(obj.Put(), &loads, &answer), S_OK);
        EXPECT_EQ(EngQuery(obj.Get(), info.Put()), S_OK);
    }
};

TEST(ResultClass, QueryChainRunsFromTheClassDownToIUnknown) {
    Made<SrcLocReset::WhenChanged> m;
    EngRef<IEngTestOther> other;
    EngRef<IEngFileObj> file;
    EngRef<IEngMediaObj> media;
    EXPECT_EQ(EngQuery(m.info.Get(), other.Put()), S_OK);
    EXPECT_EQ(EngQuery(other.Get(), file.Put()), S_OK);
    EXPECT_EQ(EngQuery(file.Get(), media.Put()), S_OK);
    EXPECT_EQ(media.Get(), m.obj.Get());
    EngRef<IEngMediaAgent> agent;
    EXPECT_EQ(EngQuery(m.obj.Get(), agent.Put()), E_NOINTERFACE);
    void* p = nullptr;
    EXPECT_EQ(m.info->QueryInterface(IID_IEngTestInfo, nullptr), E_POINTER);
    ASSERT_EQ(m.info->QueryInterface(IID_IUnknown, &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    // One count for every interface of the object.
    EXPECT_EQ(RefCount(m.obj.Get()), 5u);
    VTL_FileType type{};
    file->GetFileType(&type);
    EXPECT_EQ(type, VTL_IMG_FILE);
}

TEST(ResultClass, ParsesOnceAndKeepsAFailure) {
    Made<SrcLocReset::WhenChanged> m;
    m.obj->SetSrcLoc("/a.img");
    EXPECT_EQ(m.info->GetTestInfo(nullptr), E_POINTER);
    EXPECT_EQ(m.loads, 0);  // a null output parses nothing

    m.answer = E_ABORT;
    SizeRecord rec;
    rec.width = 7;
    EXPECT_EQ(m.info->GetTestInfo(&rec), E_ABORT);
    m.answer = S_OK;  // the file is not read again
    EXPECT_EQ(m.info->GetTestInfo(&rec), E_ABORT);
    DWORD count = 99;
    EXPECT_EQ(m.info->GetTestCount(&count), E_ABORT);  // shares the outcome
    EXPECT_EQ(m.loads, 1);
    EXPECT_EQ(rec.width, 7u);
    EXPECT_EQ(count, 99u);

    // A Set half changes nothing.
    SizeRecord mine;
    mine.width = 1;
    EXPECT_EQ(m.info->SetTestInfo(mine), E_NOTIMPL);
    EXPECT_EQ(m.info->SetTestCount(3), E_NOTIMPL);

    // A new path parses again; a success code other than S_OK is kept too.
    m.answer = S_FALSE;
    m.obj->SetSrcLoc("/b.img");
    EXPECT_EQ(m.info->GetTestInfo(&rec), S_FALSE);
    EXPECT_EQ(m.info->GetTestCount(&count), S_FALSE);
    EXPECT_EQ(m.loads, 2);
    EXPECT_EQ(rec.width, 640u);
    EXPECT_EQ(rec.label, "/b.img");
    EXPECT_EQ(count, 2u);
}

TEST(ResultClass, ImageAndVideoClassesKeepStateForTheSamePath) {
    Made<SrcLocReset::WhenChanged> m;
    m.obj->SetSrcLoc("/a.img");
    SizeRecord rec;
    m.info->GetTestInfo(&rec);
    EXPECT_EQ(m.obj->SetSrcLoc("/a.img"), S_OK);
    m.info->GetTestInfo(&rec);
    EXPECT_EQ(m.loads, 1);
    // Compared case-sensitively.
    m.obj->SetSrcLoc("/A.img");
    m.info->GetTestInfo(&rec);
    EXPECT_EQ(m.loads, 2);
    // An empty path drops the state and is refused; the old path stays.
    EXPECT_EQ(m.obj->SetSrcLoc(""), E_FAIL);
    EngineString loc;
    m.obj->GetSrcLoc(loc);
    EXPECT_EQ(loc, "/A.img");
    m.info->GetTestInfo(&rec);
    EXPECT_EQ(m.loads, 3);
}

TEST(ResultClass, AudioClassesDropStateOnEveryCall) {
    Made<SrcLocReset::Always> m;
    m.obj->SetSrcLoc("/a.mp3");
    SizeRecord rec;
    m.info->GetTestInfo(&rec);
    m.obj->SetSrcLoc("/a.mp3");
    m.info->GetTestInfo(&rec);
    EXPECT_EQ(m.loads, 2);
    EXPECT_EQ(m.obj->SetSrcLoc(""), E_FAIL);
    m.info->GetTestInfo(&rec);
    EXPECT_EQ(m.loads, 3);
}

TEST(ResultClass, NewPathKeepsTheFileInformationAndReachesTheKindBase) {
    Made<SrcLocReset::WhenChanged> m;
    EngRef<IEngFileObj> file;
    ASSERT_EQ(EngQuery(m.obj.Get(), file.Put()), S_OK);
    file->SetFileInfo("kept", "", "", "", "", 0, 1);
    m.obj->SetSrcLoc("/x");
    m.obj->SetSrcLoc("/y");
    FileInfoData info;
    ASSERT_EQ(file->GetFileInfo(&info), S_OK);
    EXPECT_EQ(info.FileName, "kept");
    EngRef<IEngTestOther> kind;
    ASSERT_EQ(EngQuery(m.obj.Get(), kind.Put()), S_OK);
    int resets = 0;
    kind->GetKindResets(&resets);
    EXPECT_EQ(resets, 2);
}

}  // namespace
