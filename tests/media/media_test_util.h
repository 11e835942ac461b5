// Helpers of the media-object tests: the committed audio files and the
// engine's request road.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "com/handler_table.h"
#include "engine/eng_interfaces.h"
#include "engine/eng_ref.h"
#include "engine/media_agent.h"
#include "engine/media_cmd.h"
#include "engine/media_format.h"
#include "engine/media_obj.h"
#include "media/frame_output.h"
#include "support/test_support.h"

namespace mediatest {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path AudioFile(const std::string& name) {
    return testsupport::DataDir() / "audio" / name;
}

// A copy of bytes under a fresh temporary name.
inline std::filesystem::path WriteTemp(const Bytes& bytes, const std::string& name) {
    const std::filesystem::path p = testsupport::TempDir() / name;
    testsupport::WriteFile(p, bytes);
    return p;
}

// A READ request run through the engine agent, as the public agent runs it.
inline HRESULT ReadThroughEngine(const std::string& path, EngRef<IEngMediaObj>* result) {
    EngRef<IEngMediaAgent> agent;
    EXPECT_EQ(CreateMediaAgent(agent.Put(), &ModuleHandlerCreators()), S_OK);
    EngRef<IEngMediaObj> request;
    EXPECT_EQ(CreateEngMediaObj(request.Put()), S_OK);
    request->SetCmd(MediaCmd(ENG_CMD_READ, ENG_OP_SYNC));
    request->SetSrcLoc(path.c_str());
    return agent->Handle(request.Get(), result->Put());
}

inline EngRef<IEngMediaObj> Read(const std::filesystem::path& path) {
    EngRef<IEngMediaObj> result;
    EXPECT_EQ(ReadThroughEngine(path.string(), &result), S_OK) << path;
    return result;
}

template <class I>
EngRef<I> Query(IEngMediaObj* object) {
    EngRef<I> itf;
    if (object) EngQuery(object, itf.Put());
    return itf;
}

inline VTL_AdoType AdoType(IEngMediaObj* object) {
    VTL_AdoType type = VTL_ADO_UNKNOWN;
    EngRef<IEngAdo> ado = Query<IEngAdo>(object);
    EXPECT_TRUE(ado);
    if (ado) {
        EXPECT_EQ(ado->GetAdoType(&type, 0, 0), S_OK);
    }
    return type;
}

// Lists every engine interface id an object answers, by name, in table order.
inline std::vector<std::string> AnsweredIds(IUnknown* object) {
    std::vector<std::string> names;
    for (const EngIdEntry& row : kEngIdTable) {
        void* p = nullptr;
        if (SUCCEEDED(object->QueryInterface(*row.id, &p))) {
            static_cast<IUnknown*>(p)->Release();
            names.push_back(row.name);
        }
    }
    return names;
}

// An image-major bitmap request (a negative height: top row first).
inline MediaFormat BitmapRequest(VTL_MediaSubType subtype, std::int32_t width, std::int32_t height, int bits) {
    BYTE block[40] = {};
    PutBlockField32(block, 40);
    PutBlockField32(block + 4, width);
    PutBlockField32(block + 8, height);
    block[12] = 1;
    block[14] = static_cast<BYTE>(bits);
    MediaFormat f;
    f.SetType(VTL_MF_IMG);
    f.SetSubtype(subtype);
    f.SetFormatType(VTL_TYPEMF_BITMAP);
    f.SetFormat(block, sizeof block);
    return f;
}

}  // namespace mediatest
