// The public request path under a fuzzer: the input's first byte picks a
// file name extension, the second the picture's time, the rest becomes the
// file. A READ request goes
// through the module's own class objects (VTLMediaObj, VTLMediaCmd,
// VTLMediaAgent, as DllGetClassObject hands them out), every getter of
// every interface the result answers is called (the probe's tables), and
// the media segment is asked for a 64x48 RGB32 picture at that time.
// Everything handed
// out is released; a reference the module keeps after that is a fault.
#include "fuzz_request.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include <vtlqro/vtlqro.h>

#include "com/bstr_text.h"
#include "com/com_module.h"
#include "probe/probe_print.h"

namespace fs = std::filesystem;

namespace {

// The extensions the file handler and the kind handlers know, and a name
// without one.
const char* const kExtensions[] = {
    // Audio
    ".mp3", ".wma", ".mp1", ".mp2", ".rmi", ".ra", ".ac3", ".aac", ".dts", ".ogg", ".m4p", ".wav", ".m4a",
    ".vr", ".mlp", ".cpt", ".cptl", ".ape", ".ec3", ".amr", ".lpcm", ".thd", ".dtshd",
    // Video
    ".wmv", ".asf", ".dvr-ms", ".avi", ".divx", ".mpeg", ".mpg", ".mpe", ".mpeg2", ".mpg2", ".mp4", ".rm",
    ".rmvb", ".m4v", ".3gp", ".dat", ".vob", ".evo", ".mov", ".qt", ".264", ".vc1", ".avc", ".m1v", ".m2v",
    ".rmf",
    // Images
    ".jpg", ".jpeg", ".bmp", ".gif", ".png", ".tif", ".tiff", ".jpe", ".pcx", ".tga",
    // Playlist
    ".xml",
    // None
    ""};
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "fuzz_request: %s\n", what);
    std::abort();
}

template <class I>
struct Ref {
    I* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
    I* operator->() const { return p; }
};

struct Harness {
    IClassFactory* objects[3] = {};
    fs::path dir;

    Harness() {
        ModuleInit();
        const CLSID* classes[] = {&CLSID_VTLMediaObj, &CLSID_VTLMediaCmd, &CLSID_VTLMediaAgent};
        for (int i = 0; i < 3; ++i)
            if (FAILED(ModuleGetClassObject(*classes[i], IID_IClassFactory,
                                            reinterpret_cast<void**>(&objects[i]))))
                Fault("no class object");
        // A private folder for the input file.
        std::random_device seed;
        std::error_code ec;
        for (int attempt = 0; attempt < 100; ++attempt) {
            dir = fs::temp_directory_path(ec) / ("vtlqro-fuzz-" + std::to_string(seed()));
            if (fs::create_directory(dir, ec)) return;
        }
        Fault("no temporary folder");
    }
    ~Harness() {
        for (IClassFactory* o : objects)
            if (o) o->Release();
        ModuleTerm();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Harness& TheHarness() {
    static Harness h;
    return h;
}

void WriteInput(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (size) f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    f.close();
    if (!f) Fault("cannot write the input file");
}

void Put32(BYTE* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}

// The picture's time (100 ns units): none, 0, 1 s, 10 s, and one past the
// end of any file here.
constexpr LONGLONG kNoTime = -1;
const LONGLONG kTimes[] = {kNoTime, 0, 10000000, 100000000, 100000LL * 10000000};
constexpr std::size_t kTimeCount = sizeof kTimes / sizeof kTimes[0];

// A 64x48 RGB32 picture, top row first, every byte of the buffer read.
void AskForPicture(IUnknown* result, LONGLONG time) {
    Ref<IVTLMediaSeg> seg;
    if (FAILED(result->QueryInterface(IID_IVTLMediaSeg, seg.Out())) || !seg.p) return;
    if (time != kNoTime) seg->SetSegTS(time, 0);
    BYTE header[40] = {};
    Put32(header + 0, 40);
    Put32(header + 4, 64);
    Put32(header + 8, static_cast<std::uint32_t>(-48));
    header[12] = 1;
    header[14] = 32;
    Put32(header + 20, 64 * 48 * 4);
    VTL_MediaFormat format{};
    format.majortype = VTL_MF_IMG;
    format.subtype = VTL_SUBMF_RGB32;
    format.formattype = VTL_TYPEMF_BITMAP;
    format.cbFormat = sizeof header;
    format.pbFormat = header;
    if (FAILED(seg->SetSegType(format))) return;

    VTL_MediaFormat now{};
    if (SUCCEEDED(seg->GetSegType(&now, 0))) CoTaskMemFree(now.pbFormat);

    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    const HRESULT hr = seg->GetSegData(&data);
    if (!data.pBuffer) return;
    if (FAILED(hr)) Fault("GetSegData failed but handed out a buffer");
    BYTE* bytes = nullptr;
    DWORD length = 0;
    DWORD maxLength = 0;
    if (SUCCEEDED(data.pBuffer->GetBufferAndLength(&bytes, &length)) && bytes) {
        if (SUCCEEDED(data.pBuffer->GetMaxLength(&maxLength)) && length > maxLength)
            Fault("a buffer longer than its room");
        volatile unsigned sum = 0;
        for (DWORD i = 0; i < length; ++i) sum = sum + bytes[i];
        (void)sum;
    }
    data.pBuffer->Release();
}

std::size_t gHandled = 0;

}  // namespace

std::size_t FuzzHandledCount() { return gHandled; }

std::size_t FuzzExtensionCount() { return kExtensionCount; }
std::size_t FuzzTimeCount() { return kTimeCount; }
const char* FuzzExtension(std::size_t index) { return kExtensions[index % kExtensionCount]; }

std::size_t FuzzExtensionIndex(const std::string& name) {
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::string ext = lower(fs::path(name).extension().string());
    for (std::size_t i = 0; i + 1 < kExtensionCount; ++i)
        if (ext == kExtensions[i]) return i;
    return kExtensionCount - 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    const char* ext = size ? FuzzExtension(data[0]) : "";
    const LONGLONG time = size > 1 ? kTimes[data[1] % kTimeCount] : kNoTime;
    const std::size_t head = std::min<std::size_t>(size, 2);
    const fs::path file = h.dir / (std::string("input") + ext);
    WriteInput(file, data + head, size - head);

    const LONG before = ModuleLockCount();
    {
        Ref<IVTLMediaObj> request;
        Ref<IVTLMediaCmd> cmd;
        Ref<IVTLMediaAgent> agent;
        if (FAILED(h.objects[0]->CreateInstance(nullptr, IID_IVTLMediaObj, request.Out())) ||
            FAILED(h.objects[1]->CreateInstance(nullptr, IID_IVTLMediaCmd, cmd.Out())) ||
            FAILED(h.objects[2]->CreateInstance(nullptr, IID_IVTLMediaAgent, agent.Out())))
            Fault("cannot create the public classes");
        cmd->SetCmd(VTL_CMD_READ);
        cmd->SetOPMode(VTL_OP_SYNC);
        BSTR location = AnsiToBstr(file.string().c_str());
        request->SetMediaObjSrcLoc(location);
        SysFreeString(location);
        request->SetMediaCmd(cmd.p);

        Ref<IVTLMediaObj> result;
        const HRESULT hr = agent->Handle(request.p, &result.p);
        if (SUCCEEDED(hr) != (result.p != nullptr)) Fault("Handle's code and result disagree");
        if (result.p) {
            ++gHandled;
            // Every getter, then the picture, then the getters once more
            // over whatever the first round kept.
            const std::string json = DescribeInterfaces(result.p).ToJson();
            if (json.empty() || json.front() != '{') Fault("no description");
            AskForPicture(result.p, time);
            DescribeInterfaces(result.p);
        }
    }
    if (ModuleLockCount() != before)
        Fault("an object of the module outlived every reference the caller held");

    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
