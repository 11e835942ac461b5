/*
 * Tests creating COM classes from a shared module that is found through a registry store, together
 * with the module loader and the registration tool beneath it. The ClientTest fixture points
 * VTLQRO_REGISTRY at a store in a temporary directory, lets the test module register itself there
 * and initialises the thread, so its tests begin with a working class and then break or remove
 * parts of the setup. Lookup runs from ProgID to class ID to module path to class object, and the
 * failure tests stop it at different stages. The Modules test needs no store and uses the loader
 * functions directly, while RunTool starts the registration tool as a child process that inherits
 * the store setting.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <vtlqro/client.h>

#include "platform/errors.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/testmodule/test_widget.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kModule = VTLQRO_TEST_MODULE;

// Widens each char by itself without decoding, so it suits ASCII text only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Loads the module, looks up the entry by name and calls it, the way a registration tool would.
// Both registration entries take no arguments and return an HRESULT, so one function type serves
// for both. A failed load or lookup records a test failure and returns E_FAIL.
HRESULT CallEntry(const char* entry) {
    HMODULE h = LoadLibraryA(kModule.c_str());
    EXPECT_NE(h, nullptr) << platform::LastModuleError();
    if (!h) return E_FAIL;
    auto fn = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(h, entry));
    EXPECT_NE(fn, nullptr) << entry;
    const HRESULT hr = fn ? fn() : E_FAIL;
    // The reference is dropped only after the call, since fn points into the module's code.
    FreeLibrary(h);
    return hr;
}

// A private store with the test module registered, on an initialised thread.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is kept apart from the text so that a variable that was set but empty is
        // restored as empty, not removed.
        if (const char* old = std::getenv("VTLQRO_REGISTRY")) saved_ = old, hadSaved_ = true;
        store_ = testsupport::TempDir() / "registry.reg";
        // Must come before DllRegisterServer, so that the registration lands in the private store
        // and not in the one the environment named before.
        setenv("VTLQRO_REGISTRY", store_.c_str(), 1);
        ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        // Balances the CoInitialize in SetUp; a test that initialises the thread again has to undo
        // its own call.
        CoUninitialize();
        if (hadSaved_)
            setenv("VTLQRO_REGISTRY", saved_.c_str(), 1);
        else
            unsetenv("VTLQRO_REGISTRY");
    }
    // Writes just the module path, as the unnamed value of InprocServer32, without checking that
    // the file exists or serves the class. That lets tests point a class at a broken module. A
    // failed ASSERT_EQ leaves this helper only, not the calling test.
    static void RegisterPath(const CLSID& clsid, const std::string& path) {
        platform::RegistryTransaction t;
        t.SetString("HKCR\\CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32", "", path);
        ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    }

    fs::path store_;
    std::string saved_;
    bool hadSaved_ = false;
};

TEST_F(ClientTest, CreatesTheClassFromTheModuleNamedInTheStore) {
    platform::RegistryTransaction view;
    std::string path;
    ASSERT_TRUE(view.GetString(
        "HKCR\\CLSID\\" + platform::GuidToString(CLSID_TestWidget) + "\\InprocServer32", "", &path));
    EXPECT_EQ(fs::path(path), fs::absolute(kModule).lexically_normal());  // the module found its own path

    ITestWidget* w = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               reinterpret_cast<void**>(&w)),
              S_OK);
    ASSERT_NE(w, nullptr);
    LONG sum = 0;
    EXPECT_EQ(w->Add(40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    BSTR name = nullptr;
    ASSERT_EQ(w->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name, SysStringLen(name)), u"widget");
    SysFreeString(name);  // made in the module, freed here

    // A second object comes from the module already loaded.
    IUnknown* u = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&u)),
        S_OK);
    // The non-null start value shows that a failed creation sets the output to null. The widget
    // object does not offer IClassFactory, hence E_NOINTERFACE.
    IUnknown* none = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               reinterpret_cast<void**>(&none)),
              E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    u->Release();
    w->Release();

    IClassFactory* f = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&f)),
              S_OK);
    EXPECT_EQ(f->CreateInstance(u, IID_ITestWidget, reinterpret_cast<void**>(&w)), CLASS_E_NOAGGREGATION);
    f->Release();
}

TEST_F(ClientTest, FailuresNameTheirCause) {
    // The IDs differ only in their last byte, and each one stops activation at its own point. This
    // one is never written to the store.
    const CLSID unknown = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    const CLSID noServer = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
    const CLSID missing = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x57}};
    const CLSID relative = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x58}};
    const CLSID notLibrary = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x59}};
    const CLSID noEntry = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x5A}};
    const CLSID wrongClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x5B}};

    // Creates the class key with a description but no InprocServer32 below it, so the class is
    // known yet has nothing to load.
    platform::RegistryTransaction t;
    t.SetString("HKCR\\CLSID\\" + platform::GuidToString(noServer), "", "class without a server");
    ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    RegisterPath(missing, (testsupport::TempDir() / "no-such-module.so").string());
    // The file does exist, but a bare file name must be refused: otherwise the module found would
    // depend on the search path or the current directory.
    RegisterPath(relative, fs::path(kModule).filename().string());
    const fs::path text = testsupport::TempDir() / "not-a-module.so";
    // A real file with the wrong content separates "cannot be loaded" from "is not there"; both
    // are reported as CO_E_DLLNOTFOUND.
    testsupport::WriteFile(text, std::string("plain text\n"));
    RegisterPath(notLibrary, text.string());
    // The C library loads but has no class objects.
    char libc[4096];
    // Asking which module holds strtol gives the C library's full path without hard-coding a
    // location that differs between systems.
    ASSERT_TRUE(
        platform::ModulePathOfAddress(reinterpret_cast<const void*>(&std::strtol), libc, sizeof libc));
    RegisterPath(noEntry, libc);
    // The test module's own path for a class the module does not serve.
    RegisterPath(wrongClass, kModule);

    // The expected codes follow the stages: no usable registration gives REGDB_E_CLASSNOTREG, a
    // failed load CO_E_DLLNOTFOUND, a missing entry point CO_E_ERRORINDLL, and a module's own
    // refusal comes through as CLASS_E_CLASSNOTAVAILABLE. The out-of-process case uses the
    // registered widget, so only the context can be the reason for its failure.
    struct Case {
        const char* what;
        const CLSID* clsid;
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {"unknown class", &unknown, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"no InprocServer32", &noServer, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"only out-of-process asked", &CLSID_TestWidget, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
        {"missing module file", &missing, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"relative module path", &relative, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"file that is not a module", &notLibrary, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"module without DllGetClassObject", &noEntry, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {"module that does not serve the class", &wrongClass, CLSCTX_INPROC_SERVER,
         CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value so that the check for null below proves the failing call
        // wrote to it.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, c.context, IID_IUnknown, &out), c.expected) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_POINTER);
}

TEST_F(ClientTest, ThreadsMustBeInitialised) {
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // counted: a second call
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Undoes the S_FALSE call only. The refused change of mode was not counted, and the first
    // initialisation is left for TearDown.
    CoUninitialize();
    // Each start value differs from the result expected below, so a step that never ran shows up
    // as a failure.
    HRESULT before = S_OK, during = E_FAIL, after = S_OK;
    // Initialisation belongs to a thread, so the new thread starts without it although the
    // fixture's thread has it. The object is released before CoUninitialize, and join makes the
    // three results ready to read.
    std::thread([&] {
        void* out = nullptr;
        before = CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out);
        if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_OK) {
            during = CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out);
            if (SUCCEEDED(during)) static_cast<IUnknown*>(out)->Release();
            CoUninitialize();
        }
        after = CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out);
    }).join();
    EXPECT_EQ(before, CO_E_NOTINITIALIZED);
    EXPECT_EQ(during, S_OK);
    EXPECT_EQ(after, CO_E_NOTINITIALIZED);
}

TEST_F(ClientTest, ProgIdsResolveDirectlyAndThroughCurVer) {
    CLSID c{};
    EXPECT_EQ(CLSIDFromProgID(Wide(kTestWidgetProgId).c_str(), &c), S_OK);
    EXPECT_TRUE(IsEqualGUID(c, CLSID_TestWidget));
    // Cleared between lookups so that the previous answer cannot satisfy the next check.
    c = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(Wide(kTestWidgetIndependentProgId).c_str(), &c), S_OK);  // has only CurVer
    EXPECT_TRUE(IsEqualGUID(c, CLSID_TestWidget));
    c = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(u"vtlqrotest.WIDGET", &c), S_OK);
    EXPECT_TRUE(IsEqualGUID(c, CLSID_TestWidget));

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestWidget, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), Wide(kTestWidgetProgId));
    // The string was allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(progId);
    EXPECT_EQ(ProgIDFromCLSID(GUID_NULL, &progId), REGDB_E_CLASSNOTREG);

    platform::RegistryTransaction t;
    // Loop.A and Loop.B name each other as current version, so following CurVer has to stop with
    // an error instead of running forever. The other keys end in a missing ProgID, an unreadable
    // class ID and no values at all.
    t.SetString("HKCR\\Loop.A\\CurVer", "", "Loop.B");
    t.SetString("HKCR\\Loop.B\\CurVer", "", "Loop.A");
    t.SetString("HKCR\\Dangling\\CurVer", "", "Nowhere.1");
    t.SetString("HKCR\\BadClsid\\CLSID", "", "{not a guid}");
    t.CreateKey("HKCR\\Bare");
    ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    const std::u16string bad[] = {u"", u"No.Such.Class", u"Loop.A", u"Dangling", u"BadClsid", u"Bare",
                                  // a key path, not a ProgID
                                  Wide("CLSID\\" + platform::GuidToString(CLSID_TestWidget))};
    for (const std::u16string& p : bad) {
        // Preloaded with a real class ID to show that a failed lookup leaves the caller's variable
        // unchanged.
        c = CLSID_TestWidget;
        EXPECT_EQ(CLSIDFromProgID(p.c_str(), &c), CO_E_CLASSSTRING) << std::string(p.begin(), p.end());
        EXPECT_TRUE(IsEqualGUID(c, CLSID_TestWidget));
    }
    EXPECT_EQ(CLSIDFromProgID(nullptr, &c), E_INVALIDARG);
}

TEST_F(ClientTest, UnusedModulesUnloadOnlyWhenTheySaySo) {
    CoFreeUnusedLibraries();
    ITestWidget* w = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               reinterpret_cast<void**>(&w)),
              S_OK);
    CoFreeUnusedLibraries();  // an object is alive: the module stays
    // Asking for the handle takes no reference; if it did, the module could not be gone after the
    // release below.
    EXPECT_NE(GetModuleHandleA(kModule.c_str()), nullptr);
    LONG sum = 0;
    // The call runs code inside the module, which works only if it is still mapped.
    EXPECT_EQ(w->Add(1, 2, &sum), S_OK);
    w->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleA(kModule.c_str()), nullptr);
    // Loaded again on demand.
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               reinterpret_cast<void**>(&w)),
              S_OK);
    w->Release();
}

TEST_F(ClientTest, UnregistrationRemovesTheClass) {
    // Class ID and ProgID must both disappear, so the test tries one lookup of each kind.
    ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK);
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              REGDB_E_CLASSNOTREG);
    CLSID c{};
    EXPECT_EQ(CLSIDFromProgID(Wide(kTestWidgetIndependentProgId).c_str(), &c), CO_E_CLASSSTRING);
}

TEST(Modules, LoadFindNameAndFail) {
    // A relative path is loaded as the file it names and reported in full.
    const fs::path module = fs::absolute(kModule).lexically_normal();
    const fs::path cwd = fs::current_path();
    fs::current_path(module.parent_path());
    HMODULE h = LoadLibraryA(("./" + module.filename().string()).c_str());
    // The directory is restored at once, before any check can leave the test, because it is shared
    // by the whole process and kModule may be relative. The full name must be reported even though
    // the directory has changed back.
    fs::current_path(cwd);
    ASSERT_NE(h, nullptr) << platform::LastModuleError();
    EXPECT_EQ(GetModuleHandleA(module.c_str()), h);
    char name[4096];
    // The returned length leaves out the terminator.
    EXPECT_EQ(GetModuleFileNameA(h, name, sizeof name), module.string().size());
    EXPECT_EQ(name, module.string());
    char cut[8];
    // With 8 bytes the result is 7 characters and a NUL, and the return value equals the buffer
    // size instead of the length.
    EXPECT_EQ(GetModuleFileNameA(h, cut, sizeof cut), sizeof cut);  // truncated, still terminated
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(cut), module.string().substr(0, 7));
    FARPROC entry = GetProcAddress(h, "DllGetClassObject");
    EXPECT_NE(entry, nullptr);
    ASSERT_TRUE(platform::ModulePathOfAddress(reinterpret_cast<const void*>(entry), name, sizeof name));
    EXPECT_EQ(name, module.string());
    // Unlike GetModuleFileNameA, this function reports failure when the path does not fit.
    EXPECT_FALSE(platform::ModulePathOfAddress(reinterpret_cast<const void*>(entry), cut, sizeof cut));
    EXPECT_EQ(GetProcAddress(h, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(h, reinterpret_cast<LPCSTR>(1)), nullptr);  // no ordinals
    EXPECT_TRUE(FreeLibrary(h));

    // The executable: by null module and by an address inside it.
    ASSERT_GT(GetModuleFileNameA(nullptr, name, sizeof name), 0u);
    const std::string exe = name;
    EXPECT_EQ(fs::path(exe).filename(), "test_platform");
    // Static storage puts the variable inside the executable's image; an ordinary local would lie
    // on the stack, which belongs to no module.
    static const int inExecutable = 0;
    ASSERT_TRUE(platform::ModulePathOfAddress(&inExecutable, name, sizeof name));
    EXPECT_EQ(std::string(name), exe);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);

    EXPECT_EQ(LoadLibraryA((testsupport::TempDir() / "absent.so").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The message has to name the file, since the error code alone does not say which module was
    // absent.
    EXPECT_NE(std::string(platform::LastModuleError()).find("absent.so"), std::string::npos);
    EXPECT_EQ(GetModuleHandleA("kernel32"), nullptr);  // no Windows system modules here
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

// Runs the registration tool without a shell; returns its exit status and
// what it printed.
int RunTool(const std::vector<std::string>& args, std::string* output) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard output and standard error share one pipe, so the caller sees messages from both
        // in a single string.
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VTLQRO_REGSVR));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(VTLQRO_REGSVR, argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output that the
        // child copied from the test process.
        _exit(127);
    }
    // The parent must close its writing end, or read would never see the end of the data.
    close(pipefd[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit. A
    // child ended by a signal gives -1.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ClientTest, RegistrationToolRegistersAndUnregisters) {
    // The fixture has already registered the class, so it is removed first; the lookup after the
    // tool runs can then succeed only through the tool's work.
    ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK);
    std::string out;
    EXPECT_EQ(RunTool({kModule}, &out), 0) << out;
    EXPECT_NE(
        out.find("DllRegisterServer in " + fs::absolute(kModule).lexically_normal().string() + " succeeded."),
        std::string::npos)
        << out;
    CLSID c{};
    // The change was made by another process, so this also shows that lookups here see what was
    // written to the shared store.
    EXPECT_EQ(CLSIDFromProgID(Wide(kTestWidgetProgId).c_str(), &c), S_OK);

    out.clear();
    EXPECT_EQ(RunTool({"-u", kModule}, &out), 0) << out;
    EXPECT_NE(out.find("DllUnregisterServer in "), std::string::npos) << out;
    EXPECT_EQ(CLSIDFromProgID(Wide(kTestWidgetProgId).c_str(), &c), CO_E_CLASSSTRING);

    out.clear();
    // A module that cannot be loaded gives exit status 1, distinct from the 127 that RunTool's
    // child uses when the tool itself cannot start.
    EXPECT_EQ(RunTool({(testsupport::TempDir() / "absent.so").string()}, &out), 1);
    EXPECT_NE(out.find("cannot load"), std::string::npos) << out;
}

}  // namespace
