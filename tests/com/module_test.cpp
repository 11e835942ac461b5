// The real module, loaded by path and through the registration store:
// registration keys, class objects, aggregation, unloading, and requests
// handled end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vtlqro/client.h>

#include "com_doubles.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

using comtest::Ref;

// Serves both to load the module and as the path expected in the InprocServer32 and win32 values,
// which must match it character for character.
const char kModule[] = VTLQRO_MODULE_PATH;

// A value of HKCR, or nullopt when the key or value is missing.
std::optional<std::string> ReadValue(const std::string& key, const char* name = "") {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != static_cast<LONG>(ERROR_SUCCESS))
        return std::nullopt;
    // A value longer than this buffer makes the query fail, so it is reported as missing rather
    // than cut short.
    char buf[4096];
    DWORD size = sizeof buf;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    if (rc != static_cast<LONG>(ERROR_SUCCESS) || type != REG_SZ) return std::nullopt;
    // Drops one stored terminator: "0" kept as two bytes comes back as the one-character string.
    // The size test comes first so that an empty value does not index before the buffer.
    return std::string(buf, size > 0 && buf[size - 1] == 0 ? size - 1 : size);
}

// Any failure to open counts as absent, so a false result does not tell a missing key from an
// unreadable one.
bool KeyExists(const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != static_cast<LONG>(ERROR_SUCCESS))
        return false;
    RegCloseKey(h);
    return true;
}

void CreateKey(const std::string& key) {
    HKEY h = nullptr;
    // A fatal assertion leaves just this helper, skipping the close of a handle that was not
    // opened; the calling test still runs on.
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        static_cast<LONG>(ERROR_SUCCESS));
    RegCloseKey(h);
}

// The name builds both ProgIDs, "VTLQRO." plus the name with and without ".1", and the class title
// "VTLMediaObj Class"; the CLSID builds the key below CLSID.
struct ClassNames {
    const char* name;
    const CLSID* clsid;
};
const ClassNames kRegistered[] = {
    {"VTLMediaObj", &CLSID_VTLMediaObj},
    {"VTLMediaCmd", &CLSID_VTLMediaCmd},
    {"VTLMediaAgent", &CLSID_VTLMediaAgent},
};
const ClassNames kNotRegistered[] = {
    {"VTLMediaSeg", &CLSID_VTLMediaSeg},
    {"VTLMediaBuf", &CLSID_VTLMediaBuf},
};

// Loads the module and fetches its four exports by name for each test. Class objects can then be
// had through getClass_ without registration, but a test that uses CoCreateInstance or
// CLSIDFromProgID has to call reg_ first, because those look the class up in the store.
class Module : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        module_ = LoadLibraryA(kModule);
        ASSERT_NE(module_, nullptr) << platform::LastModuleError();
        reg_ = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module_, "DllRegisterServer"));
        unreg_ = reinterpret_cast<PFN_DllUnregisterServer>(GetProcAddress(module_, "DllUnregisterServer"));
        canUnload_ = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module_, "DllCanUnloadNow"));
        getClass_ = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module_, "DllGetClassObject"));
        ASSERT_TRUE(reg_ && unreg_ && canUnload_ && getClass_);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when module_ may still be null. The test body's
        // local references are gone by now, so no interface pointer is released into unloaded
        // code.
        if (module_) FreeLibrary(module_);
        CoUninitialize();
    }

    // Uses a non-fatal check because it returns a value; on failure the caller gets an empty
    // reference and has to test it before use.
    Ref<IClassFactory> Factory(const CLSID& clsid) {
        Ref<IClassFactory> f;
        EXPECT_EQ(getClass_(clsid, IID_IClassFactory, f.putVoid()), S_OK);
        return f;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it spans loading,
    // registration and unloading of one test.
    comtest::ScopedStore store_;
    HMODULE module_ = nullptr;
    PFN_DllRegisterServer reg_ = nullptr;
    PFN_DllUnregisterServer unreg_ = nullptr;
    PFN_DllCanUnloadNow canUnload_ = nullptr;
    PFN_DllGetClassObject getClass_ = nullptr;
};

TEST_F(Module, RegistersTheThreeClassesAndTheTypeLibrary) {
    ASSERT_EQ(reg_(), S_OK);
    const std::string libid = platform::GuidToString(LIBID_VTLQROLib);
    for (const ClassNames& c : kRegistered) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string clsid = platform::GuidToString(*c.clsid);
        const std::string versioned = "VTLQRO." + name + ".1";
        const std::string independent = "VTLQRO." + name;
        // ReadValue gives an optional, so a missing key fails the comparison with a readable
        // message instead of ending the test.
        EXPECT_EQ(ReadValue(versioned), name + " Class");
        EXPECT_EQ(ReadValue(versioned + "\\CLSID"), clsid);
        EXPECT_EQ(ReadValue(independent), name + " Class");
        EXPECT_EQ(ReadValue(independent + "\\CLSID"), clsid);
        EXPECT_EQ(ReadValue(independent + "\\CurVer"), versioned);
        const std::string key = "CLSID\\" + clsid;
        EXPECT_EQ(ReadValue(key), name + " Class");
        EXPECT_EQ(ReadValue(key + "\\ProgID"), versioned);
        EXPECT_EQ(ReadValue(key + "\\VersionIndependentProgID"), independent);
        EXPECT_EQ(ReadValue(key + "\\InprocServer32"), std::string(kModule));
        EXPECT_EQ(ReadValue(key + "\\InprocServer32", "ThreadingModel"), "Both");
        EXPECT_EQ(ReadValue(key + "\\TypeLib"), libid);
    }
    for (const ClassNames& c : kNotRegistered) {
        const std::string name = c.name;
        EXPECT_FALSE(KeyExists("VTLQRO." + name)) << name;
        EXPECT_FALSE(KeyExists("VTLQRO." + name + ".1")) << name;
        EXPECT_FALSE(KeyExists("CLSID\\" + platform::GuidToString(*c.clsid))) << name;
    }
    const std::string version = "TypeLib\\" + libid + "\\1.0";
    EXPECT_EQ(ReadValue(version), "VTLQRO 1.0 Type Library");
    EXPECT_EQ(ReadValue(version + "\\409\\win32"), std::string(kModule));
    EXPECT_EQ(ReadValue(version + "\\FLAGS"), "0");

    // The version-independent ProgID leads through CurVer to the class.
    const std::optional<std::string> cur = ReadValue("VTLQRO.VTLMediaAgent\\CurVer");
    ASSERT_EQ(cur, "VTLQRO.VTLMediaAgent.1");
    CLSID viaCurVer{}, viaIndependent{};
    // This literal is the CurVer value asserted just above, so the lookup follows the same step a
    // client would take from the version-independent name.
    ASSERT_EQ(CLSIDFromProgID(u"VTLQRO.VTLMediaAgent.1", &viaCurVer), S_OK);
    ASSERT_EQ(CLSIDFromProgID(u"VTLQRO.VTLMediaAgent", &viaIndependent), S_OK);
    EXPECT_TRUE(IsEqualCLSID(viaCurVer, CLSID_VTLMediaAgent));
    EXPECT_TRUE(IsEqualCLSID(viaIndependent, CLSID_VTLMediaAgent));
}

TEST_F(Module, RegisteringAgainRewritesTheClassKeyAndUnregisteringRemovesWhatItWrote) {
    const std::string agentKey = "CLSID\\" + platform::GuidToString(CLSID_VTLMediaAgent);
    // Someone else's keys, and a stale entry below a class key.
    CreateKey("CLSID\\{00000000-1111-2222-3333-444444444444}");
    // Made before the first registration and below a key the module itself writes to, so
    // unregistering has to delete its own entries there without deleting the whole tree.
    CreateKey("VTLQRO.VTLMediaObj\\Foreign");
    ASSERT_EQ(reg_(), S_OK);
    // Added between the two registrations, so its absence afterwards can come only from the second
    // one clearing the class key.
    CreateKey(agentKey + "\\LocalServer32");
    ASSERT_EQ(reg_(), S_OK);
    EXPECT_FALSE(KeyExists(agentKey + "\\LocalServer32")) << "the class key is rewritten as a whole";
    EXPECT_TRUE(KeyExists(agentKey + "\\InprocServer32"));

    ASSERT_EQ(unreg_(), S_OK);
    for (const ClassNames& c : kRegistered) {
        const std::string name = c.name;
        EXPECT_FALSE(KeyExists("VTLQRO." + name + ".1")) << name;
        EXPECT_FALSE(KeyExists("CLSID\\" + platform::GuidToString(*c.clsid))) << name;
    }
    // The version-independent keys are checked one by one instead of in the loop, because the one
    // for VTLMediaObj must survive with its foreign sub-key.
    EXPECT_FALSE(KeyExists("VTLQRO.VTLMediaCmd"));
    EXPECT_FALSE(KeyExists("VTLQRO.VTLMediaAgent"));
    EXPECT_FALSE(KeyExists("TypeLib\\" + platform::GuidToString(LIBID_VTLQROLib)));
    // What others put there stays: the CLSID root, a foreign class, and a
    // ProgID key that still holds a foreign sub-key.
    EXPECT_TRUE(KeyExists("CLSID\\{00000000-1111-2222-3333-444444444444}"));
    EXPECT_TRUE(KeyExists("VTLQRO.VTLMediaObj\\Foreign"));
    EXPECT_FALSE(KeyExists("VTLQRO.VTLMediaObj\\CLSID"));
    EXPECT_FALSE(KeyExists("VTLQRO.VTLMediaObj\\CurVer"));
}

TEST_F(Module, ClassObjectsExistOnlyForTheClassTable) {
    for (const ClassNames& c : kNotRegistered) {
        // A non-null start value shows that the failing call itself clears the pointer; the same
        // trick is used in the tests below.
        void* p = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(getClass_(*c.clsid, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE) << c.name;
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(getClass_(CLSID_VTLMediaObj, IID_IClassFactory, nullptr), E_POINTER);
    for (const ClassNames& c : kRegistered) {
        Ref<IClassFactory> f = Factory(*c.clsid);
        ASSERT_TRUE(f) << c.name;
        // The cached class object is handed out again.
        Ref<IClassFactory> again = Factory(*c.clsid);
        // f is still held while again is fetched, so equal pointers mean one object and not a
        // reused address.
        EXPECT_EQ(f.get(), again.get());
    }
}

// An outer object that refuses everything but IUnknown and counts.
class Outer final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

TEST_F(Module, AggregationAnswersOnlyIUnknownAndHandsCountsToTheOuterObject) {
    Ref<IClassFactory> f = Factory(CLSID_VTLMediaObj);
    ASSERT_TRUE(f);
    Outer outer;
    void* p = reinterpret_cast<void*>(0x1);
    // With an outer object the first request has to be for IUnknown; asking for another interface
    // is refused before the caller can get a pointer that counts on the wrong object.
    EXPECT_EQ(f->CreateInstance(&outer, IID_IVTLMediaObj, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IVTLMediaObj, nullptr), E_POINTER);

    Ref<IUnknown> inner;
    ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, inner.putVoid()), S_OK);
    // The aggregate's own IUnknown is its identity.
    Ref<IUnknown> self = comtest::Query<IUnknown>(inner.get(), IID_IUnknown);
    EXPECT_EQ(self.get(), inner.get());
    // Its interfaces count on the outer object.
    const ULONG before = outer.refs;
    Ref<IVTLMediaObj> obj = comtest::Query<IVTLMediaObj>(inner.get(), IID_IVTLMediaObj);
    ASSERT_TRUE(obj);
    EXPECT_EQ(outer.refs, before + 1);
    // A query the outer object refuses is still answered by the class.
    Ref<IVTLMediaObj> again = comtest::Query<IVTLMediaObj>(obj.get(), IID_IVTLMediaObj);
    EXPECT_TRUE(again);
    again.Reset();
    obj.Reset();
    EXPECT_EQ(outer.refs, before);
    // The factory goes first because a held class object also blocks unloading; the S_FALSE that
    // follows is then due to the aggregate alone.
    f.Reset();
    EXPECT_EQ(canUnload_(), S_FALSE) << "the aggregate is alive";
    inner.Reset();
    // self and inner are two references to the same identity, so both have to be dropped before
    // the aggregate can die.
    self.Reset();
    EXPECT_EQ(canUnload_(), S_OK);
}

TEST_F(Module, CanUnloadOnlyWhenNoObjectLockOrExtraClassReferenceIsLeft) {
    ASSERT_EQ(reg_(), S_OK);
    EXPECT_EQ(canUnload_(), S_OK);
    {
        Ref<IClassFactory> f = Factory(CLSID_VTLMediaCmd);
        EXPECT_EQ(canUnload_(), S_FALSE) << "a client's reference to a class object holds the module";
        f->LockServer(TRUE);
        f.Reset();
        EXPECT_EQ(canUnload_(), S_FALSE) << "a server lock holds the module";
        // The lock is a count of its own and outlived the factory reference, so a fresh reference
        // is taken to undo it; the temporary is released at the end of the statement. Without this
        // call the later S_OK checks would fail.
        Factory(CLSID_VTLMediaCmd)->LockServer(FALSE);
    }
    EXPECT_EQ(canUnload_(), S_OK) << "the cache's own reference does not hold the module";

    // Declared outside the block so that it alone is left once agent, request and command have
    // been released.
    Ref<IVTLMediaObj> result;
    {
        Ref<IVTLMediaAgent> agent;
        // The registered path is the one the fixture loaded, so this object is counted by the same
        // module instance that canUnload_ asks.
        ASSERT_EQ(CoCreateInstance(CLSID_VTLMediaAgent, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaAgent,
                                   agent.putVoid()),
                  S_OK);
        Ref<IVTLMediaObj> request;
        Ref<IVTLMediaCmd> cmd;
        ASSERT_EQ(CoCreateInstance(CLSID_VTLMediaObj, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaObj,
                                   request.putVoid()),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_VTLMediaCmd, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaCmd,
                                   cmd.putVoid()),
                  S_OK);
        EXPECT_EQ(canUnload_(), S_FALSE);
        cmd->SetCmd(VTL_CMD_READ);
        comtest::Bstr loc;
        *loc.out() = comtest::MakeBstr((testsupport::DataDir() / "audio" / "pcm-44k-stereo.wav").string());
        request->SetMediaObjSrcLoc(loc.get());
        request->SetMediaCmd(cmd.get());
        ASSERT_EQ(agent->Handle(request.get(), result.put()), S_OK);
        // The result reports the very command object of the request.
        Ref<IVTLMediaCmd> reported;
        ASSERT_EQ(result->GetMediaCmd(reported.put()), S_OK);
        // Pointer equality shows that the command was passed through by reference; a copy with
        // equal contents would fail here.
        EXPECT_EQ(reported.get(), cmd.get());
        EXPECT_TRUE(comtest::Query<IVTLWAV>(result.get(), IID_IVTLWAV));
    }
    EXPECT_EQ(canUnload_(), S_FALSE) << "the wrapper outlives agent, request and command";
    result.Reset();
    EXPECT_EQ(canUnload_(), S_OK);
}

// Requests through the real module for sources that have no wrapper.
TEST_F(Module, SourcesWithoutAWrapperGiveEFail) {
    ASSERT_EQ(reg_(), S_OK);
    Ref<IVTLMediaAgent> agent;
    ASSERT_EQ(CoCreateInstance(CLSID_VTLMediaAgent, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaAgent,
                               agent.putVoid()),
              S_OK);
    const auto audio = testsupport::DataDir() / "audio";
    const std::string sources[] = {
        (audio / "mac-396.ape").string(),       // APE: no public wrapper
        (audio / "dts-core-48k.dts").string(),  // DTS: no public wrapper
        (audio / "mlp-48k.mlp").string(),       // MLP: no public wrapper
        testsupport::DataDir().string(),        // a folder is not read
        (testsupport::TempDir() / "missing.wav").string(),
        comtest::TempFile("notes.txt"),
    };
    for (const std::string& s : sources) {
        // Each source gets a new request while the agent is kept, so one failure must not disturb
        // the next Handle call.
        Ref<IVTLMediaObj> request = comtest::MakeRequest(s);
        // Handle must overwrite this marker with null even when it fails, or a caller could
        // release a pointer it does not own.
        IVTLMediaObj* out = reinterpret_cast<IVTLMediaObj*>(0x1);
        EXPECT_EQ(agent->Handle(request.get(), &out), E_FAIL) << s;
        EXPECT_EQ(out, nullptr) << s;
    }
}

}  // namespace
