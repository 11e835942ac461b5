// Test doubles and fixtures shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/audio_handler.h"
#include "engine/disc_handler.h"
#include "engine/eng_ref.h"
#include "engine/file_handler.h"
#include "engine/file_obj.h"
#include "engine/folder_handler.h"
#include "engine/handler_creators.h"
#include "engine/image_handler.h"
#include "engine/interface_chain.h"
#include "engine/media_handler.h"
#include "engine/memory_handler.h"
#include "engine/playlist_handler.h"
#include "engine/video_handler.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "support/test_support.h"

using testsupport::ScopedEnv;

// A drive map in a private registration store: pairs of letter and value
// ("D", "emulated:/x/disc.desc").
class ScopedDriveMap {
public:
    explicit ScopedDriveMap(const std::vector<std::pair<std::string, std::string>>& drives)
        : store_("VTLQRO_REGISTRY", (testsupport::TempDir() / "drives.reg").c_str()) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\VTLQRO\\Drives", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  static_cast<LONG>(ERROR_SUCCESS));
        for (const auto& [letter, value] : drives)
            EXPECT_EQ(
                RegSetValueExA(key, letter.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1)),
                static_cast<LONG>(ERROR_SUCCESS));
        RegCloseKey(key);
        platform::ReloadDriveMap();
    }
    ~ScopedDriveMap() { platform::ReloadDriveMap(); }

private:
    ScopedEnv store_;
};

// A parameters object whose data object is itself (or none).
class TestParams : public EngInterfaces<NonDelegatingUnknown, IEngMediaCmdParams> {
public:
    TestParams(IUnknown* outer, bool hasData) : EngInterfaces(outer), hasData_(hasData) {}
    HRESULT GetData(IUnknown** data) override {
        if (!data) return E_POINTER;
        *data = nullptr;
        if (!hasData_) return S_OK;
        *data = NonDelegatingIUnknown();
        (*data)->AddRef();
        return S_OK;
    }

private:
    bool hasData_;
};

// A file result that is a playlist, recording what the write path adds.
class PlaylistResult : public EngInterfaces<FileObj, IEngPlaylist> {
public:
    explicit PlaylistResult(IUnknown* outer) : EngInterfaces(outer) { SetFileType(VTL_PL_FILE); }
    HRESULT AddEntry(IEngMediaObj* entry) override {
        EngineString loc;
        if (entry) entry->GetSrcLoc(loc);
        entries.push_back(loc.str());
        return addResult;
    }
    HRESULT Finish() override {
        ++finished;
        return finishResult;
    }

    static inline std::vector<std::string> entries;
    static inline int finished = 0;
    static inline HRESULT addResult = S_OK;
    static inline HRESULT finishResult = S_OK;
};

// What the kind-handler doubles do, and the log of what they saw.
struct KindScript {
    // Per class (1 audio .. 4 playlist): the code Handle answers; a success
    // hands back a result object.
    HRESULT answer[5] = {E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL};
    VTL_FileType resultType[5] = {};
    bool playlistResult = false;  // results answer IEngPlaylist
    std::vector<std::string> created;
    std::vector<std::string> handled;
};

inline const char* KindName(VTL_FileType c) {
    static const char* names[] = {"none", "audio", "video", "image", "playlist"};
    return names[c];
}

class KindHandlerDouble : public MediaHandler {
public:
    KindHandlerDouble(IUnknown* outer, KindScript* script, VTL_FileType kind)
        : MediaHandler(outer), script_(script), kind_(kind) {}
    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override {
        script_->handled.push_back(KindName(kind_));
        const HRESULT hr = script_->answer[kind_];
        if (FAILED(hr)) return hr;
        EngRef<IEngMediaObj> made;
        if (script_->playlistResult)
            EXPECT_EQ(CreateEngObject<PlaylistResult>(made.Put()), S_OK);
        else
            EXPECT_EQ(CreateEngObject<FileObj>(made.Put()), S_OK);
        EngRef<IEngFileObj> file;
        EXPECT_EQ(EngQuery(made.Get(), file.Put()), S_OK);
        if (!script_->playlistResult) file->SetFileType(script_->resultType[kind_]);
        EngineString loc;
        request->GetSrcLoc(loc);
        made->SetSrcLoc(loc);
        *result = made.Detach();
        return hr;
    }

private:
    KindScript* script_;
    VTL_FileType kind_;
};

// The engine's own handlers, wired as the module wires them, but with kind
// handlers that have no result classes: every file that needs one is
// refused.
inline const HandlerCreators& EngineHandlers() {
    static const AudioClasses audio;
    static const VideoClasses video;
    static const ImageClasses image;
    static const HandlerCreators table = [] {
        HandlerCreators t;
        t.file = [](const HandlerCreators& c, IEngMediaAgent** out) {
            return CreateEngObject<FileHandler>(out, &c);
        };
        t.disc = [](const HandlerCreators&, IEngMediaAgent** out) { return CreateEngObject<DiscHandler>(out); };
        t.memory = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<InMemoryHandler>(out);
        };
        t.folder = [](const HandlerCreators& c, IEngMediaAgent** out) {
            return CreateEngObject<FolderHandler>(out, &c);
        };
        t.audio = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<AudioHandler>(out, &audio);
        };
        t.video = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<VideoHandler>(out, &video);
        };
        t.image = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<ImageHandler>(out, &image);
        };
        t.playlist = [](const HandlerCreators&, IEngMediaAgent** out) {
            return CreateEngObject<PlaylistHandler>(out);
        };
        return t;
    }();
    return table;
}

// A table whose kind handlers are doubles driven by script.
inline HandlerCreators KindDoubles(KindScript* script) {
    HandlerCreators c = EngineHandlers();
    const auto make = [script](VTL_FileType kind) {
        return [script, kind](const HandlerCreators&, IEngMediaAgent** out) {
            script->created.push_back(KindName(kind));
            return CreateEngObject<KindHandlerDouble>(out, script, kind);
        };
    };
    c.audio = make(VTL_ADO_FILE);
    c.video = make(VTL_VDO_FILE);
    c.image = make(VTL_IMG_FILE);
    c.playlist = make(VTL_PL_FILE);
    return c;
}

// The current reference count of an object, read through AddRef/Release.
inline ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

// A request filled as the public agent fills one.
inline EngRef<IEngMediaObj> MakeRequest(EngCmd command, EngOpMode mode, const std::string& src,
                                        const std::string& dest = "", const std::string& option = "") {
    EngRef<IEngMediaObj> request;
    EXPECT_EQ(CreateEngMediaObj(request.Put()), S_OK);
    request->SetCmd(MediaCmd(command, mode));
    request->SetSrcLoc(src.c_str());
    request->SetDestLoc(dest.c_str());
    request->SetSrcOption(option.c_str());
    return request;
}
