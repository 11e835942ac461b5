/*
 * Checks the rules that the engine's objects share: counting from zero, one identity and one count
 * across interfaces, exact id matching, and delegation to an outer object. WatchedHandler makes
 * destruction visible through a counter outside the object. The counting tests use raw pointers
 * and the non-delegating calls, so each step of the count can be checked. The last test verifies
 * the table of interface ids.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/eng_ids.h"
#include "engine/eng_ref.h"
#include "engine/media_agent.h"
#include "engine/media_handler.h"
#include "engine/media_obj.h"
#include "engine_doubles.h"

namespace {

// A handler that reports its destruction.
class WatchedHandler : public MediaHandler {
public:
    // The counter is borrowed and written in the destructor, so it must outlive the handler.
    WatchedHandler(IUnknown* outer, int* destroyed) : MediaHandler(outer), destroyed_(destroyed) {}
    ~WatchedHandler() override { ++*destroyed_; }

private:
    int* destroyed_;
};

// Changes the lowest bit of one byte in a copy; byte must be 0 to 15, the size of an IID.
IID Flip(const IID& id, int byte) {
    IID other = id;
    auto* bytes = reinterpret_cast<unsigned char*>(&other);
    bytes[byte] ^= 0x01;
    return other;
}

TEST(ObjectModel, CountsFromZeroAndDestroysAtLastRelease) {
    int destroyed = 0;
    // A new object has a count of 0 and belongs to nobody until the first AddRef. The last release
    // destroys it, so the test must not delete it or touch it afterwards.
    auto* handler = new WatchedHandler(nullptr, &destroyed);
    EXPECT_EQ(handler->NonDelegatingAddRef(), 1u);
    EXPECT_EQ(handler->NonDelegatingAddRef(), 2u);
    EXPECT_EQ(handler->NonDelegatingRelease(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(handler->NonDelegatingRelease(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, HandlerAnswersAgentAndIUnknownOnOneCount) {
    int destroyed = 0;
    auto* handler = new WatchedHandler(nullptr, &destroyed);
    handler->NonDelegatingAddRef();
    IUnknown* identity = handler->NonDelegatingIUnknown();

    void* p = nullptr;
    ASSERT_EQ(identity->QueryInterface(IID_IEngMediaAgent, &p), S_OK);
    auto* agent = static_cast<IEngMediaAgent*>(p);
    EXPECT_EQ(RefCount(identity), 2u);

    // IUnknown through any interface gives the same identity.
    void* unk = nullptr;
    ASSERT_EQ(agent->QueryInterface(IID_IUnknown, &unk), S_OK);
    // COM identifies an object by its IUnknown pointer, so this address must be the same whichever
    // interface was asked.
    EXPECT_EQ(unk, identity);
    EXPECT_EQ(RefCount(identity), 3u);

    // A query on one interface and a release on another balance.
    static_cast<IUnknown*>(unk)->Release();
    EXPECT_EQ(agent->Release(), 1u);

    // Starts as a non-null dummy to prove that a failed query clears the output. The pointer is
    // never dereferenced.
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(identity->QueryInterface(IID_IEngMediaObj, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(identity->QueryInterface(IID_IEngMediaAgent, nullptr), E_POINTER);
    EXPECT_EQ(RefCount(identity), 1u);

    EXPECT_EQ(identity->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, IdsDifferingInAnyByteDoNotMatch) {
    EngRef<IEngMediaAgent> agent;
    ASSERT_EQ(CreateMediaAgent(agent.Put(), &EngineHandlers()), S_OK);
    for (int byte = 0; byte < 16; ++byte) {
        void* p = nullptr;
        EXPECT_EQ(agent->QueryInterface(Flip(IID_IEngMediaAgent, byte), &p), E_NOINTERFACE) << byte;
        EXPECT_EQ(agent->QueryInterface(Flip(IID_IUnknown, byte), &p), E_NOINTERFACE) << byte;
        EXPECT_EQ(p, nullptr);
    }
    // None of the 32 refused queries may leave a reference behind.
    EXPECT_EQ(RefCount(agent.Get()), 1u);
}

TEST(ObjectModel, BaseHandlerRefusesHandle) {
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<MediaHandler>(handler.Put()), S_OK);
    auto request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, "/x");
    IEngMediaObj* result = nullptr;
    // The base class answers E_NOTIMPL even for a well-formed request; a derived handler has to
    // override Handle.
    EXPECT_EQ(handler->Handle(request.Get(), &result), E_NOTIMPL);
    EXPECT_EQ(result, nullptr);
}

// An aggregated object delegates its interfaces to the outer object, while
// its non-delegating part keeps its own count.
TEST(ObjectModel, AggregatedObjectDelegatesToOuter) {
    int outerDestroyed = 0, innerDestroyed = 0;
    auto* outer = new WatchedHandler(nullptr, &outerDestroyed);
    outer->NonDelegatingAddRef();
    // The inner object takes no reference on the outer one: the count below is 2, one from the
    // test and one from the query. The outer object must therefore live at least as long as the
    // inner one's interfaces are used.
    auto* inner = new WatchedHandler(outer->NonDelegatingIUnknown(), &innerDestroyed);
    inner->NonDelegatingAddRef();
    EXPECT_EQ(inner->ControllingUnknown(), outer->NonDelegatingIUnknown());

    void* p = nullptr;
    ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IEngMediaAgent, &p), S_OK);
    auto* innerAgent = static_cast<IEngMediaAgent*>(p);
    // The reference went to the outer object.
    EXPECT_EQ(RefCount(outer->NonDelegatingIUnknown()), 2u);
    // QueryInterface through the inner interface asks the outer object.
    void* q = nullptr;
    ASSERT_EQ(innerAgent->QueryInterface(IID_IUnknown, &q), S_OK);
    EXPECT_EQ(q, outer->NonDelegatingIUnknown());
    static_cast<IUnknown*>(q)->Release();
    // This release also goes to the outer object and brings its count from 2 back to 1. The inner
    // object's own count is still 1.
    innerAgent->Release();

    EXPECT_EQ(inner->NonDelegatingRelease(), 0u);
    EXPECT_EQ(innerDestroyed, 1);
    EXPECT_EQ(outer->NonDelegatingRelease(), 0u);
    EXPECT_EQ(outerDestroyed, 1);
}

TEST(EngineIds, TableIsCompleteAndDistinct) {
    std::set<std::string> seen;
    int named = 0;
    for (const EngIdEntry& e : kEngIdTable) {
        const auto* b = reinterpret_cast<const unsigned char*>(e.id);
        // The length is given as 16 because an id may contain zero bytes, which would end a plain
        // C string early.
        seen.insert(std::string(reinterpret_cast<const char*>(b), 16));
        if (e.name[0]) ++named;
    }
    // All 50 ids differ. 47 have a name, which leaves three entries with an empty one.
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(named, 47);
    EXPECT_STREQ(kEngIdTable[0].name, "IEngMediaObj");
    EXPECT_STREQ(kEngIdTable[49].name, "");
    // Spot checks of the byte layout: the agent's id and the last named one.
    const IID agent = {0x0DAFC691, 0xD3A6, 0x4309, {0x96, 0xFB, 0x0D, 0x99, 0x4C, 0x47, 0x8C, 0x26}};
    // Checks the table entry and the constant separately, so a wrong position and a wrong value
    // each show up.
    EXPECT_TRUE(IsEqualIID(*kEngIdTable[3].id, agent));
    EXPECT_TRUE(IsEqualIID(IID_IEngMediaAgent, agent));
    const IID dts = {0xAD97BE1B, 0xBE97, 0x479B, {0x8C, 0x95, 0x3E, 0xEA, 0x69, 0x38, 0xF0, 0xB1}};
    EXPECT_TRUE(IsEqualIID(IID_IEngDTS, dts));
    EXPECT_STREQ(kEngIdTable[48].name, "IEngDTS");
}

}  // namespace
