// The media format record, the engine buffer and the public buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "com/vtl_media_buf.h"
#include "com_doubles.h"
#include "engine/media_buf.h"
#include "engine/media_format.h"

namespace {

using comtest::Ref;

TEST(MediaFormat, CopiesOwnBlocksAndShareNone) {
    BYTE bytes[4] = {1, 2, 3, 4};
    VTL_MediaFormat src{VTL_MF_IMG, VTL_SUBMF_RGB32, VTL_TYPEMF_BITMAP, 4, bytes};
    {
        MediaFormat copy(src);
        EXPECT_EQ(copy.cbFormat, 4u);
        EXPECT_NE(copy.pbFormat, bytes);
        EXPECT_EQ(std::memcmp(copy.pbFormat, bytes, 4), 0);
        // Copying from another MediaFormat has to give a new block too; with one pointer in both,
        // leaving the scope would release it twice.
        MediaFormat again(copy);
        EXPECT_NE(again.pbFormat, copy.pbFormat);
        // Assigning a record to itself keeps its block.
        BYTE* block = copy.pbFormat;
        EXPECT_EQ(copy.Set(copy), S_OK);
        EXPECT_EQ(copy.pbFormat, block);
        EXPECT_EQ(copy.pbFormat[3], 4);
    }
    // A record without a block shares the pointer and never frees it.
    BYTE shared = 9;
    VTL_MediaFormat none{VTL_MF_VDO, VTL_SUBMF_YV12, VTL_TYPEMF_VdoInfo, 0, &shared};
    {
        MediaFormat copy(none);
        EXPECT_EQ(copy.pbFormat, &shared);
    }
    // shared lives on the stack, so the copy's destructor must have left it alone for the test to
    // get this far.
    EXPECT_EQ(shared, 9);
    EXPECT_EQ(CopyMediaFormat(nullptr, &src), E_FAIL);
    VTL_MediaFormat dst{};
    EXPECT_EQ(CopyMediaFormat(&dst, nullptr), E_FAIL);
    ASSERT_EQ(CopyMediaFormat(&dst, &src), S_OK);
    // dst is a plain record, so its copied block is released by hand; count and pointer are
    // cleared so that no stale block stays visible.
    FreeMediaFormat(&dst);
    EXPECT_EQ(dst.cbFormat, 0u);
    EXPECT_EQ(dst.pbFormat, nullptr);
}

TEST(MediaFormat, FormatBufferIsReusedWhenItHasTheLength) {
    MediaFormat f;
    const BYTE a[3] = {1, 2, 3};
    EXPECT_FALSE(f.SetFormat(nullptr, 3));
    ASSERT_TRUE(f.SetFormat(a, 3));
    BYTE* first = f.pbFormat;
    ASSERT_TRUE(f.SetFormat(a, 3));
    EXPECT_EQ(f.pbFormat, first);
    // The pointer is not compared here, since a new two-byte block could land at the old address.
    ASSERT_TRUE(f.SetFormat(a, 2));
    EXPECT_EQ(f.cbFormat, 2u);
    // Length 0 with a valid source succeeds and drops the block, unlike the null source with
    // length 3, which is refused above.
    ASSERT_TRUE(f.SetFormat(a, 0));
    EXPECT_EQ(f.cbFormat, 0u);
    EXPECT_EQ(f.pbFormat, nullptr);
}

TEST(MediaBuf, AlignmentRuleAndLengthLimits) {
    struct Case {
        DWORD alignment;
        HRESULT hr;
        // Divisor for the data address: a request of 6 must give a multiple of 4, and 12 a
        // multiple of 8. The 0 for 7 is not divided by, because a failed case leaves through
        // continue.
        std::uintptr_t aligned;
    };
    const Case cases[] = {{0, S_OK, 4}, {1, S_OK, 4},          {2, S_OK, 4},  {3, S_OK, 4},
                          {6, S_OK, 4}, {7, E_OUTOFMEMORY, 0}, {12, S_OK, 8}, {64, S_OK, 64}};
    for (const Case& c : cases) {
        IVTLMediaBuf* buf = nullptr;
        EXPECT_EQ(CreateMediaBuf(&buf, 16, c.alignment), c.hr) << c.alignment;
        if (FAILED(c.hr)) {
            EXPECT_EQ(buf, nullptr);
            continue;
        }
        BYTE* data = nullptr;
        // Starts at 1 so that the 0 checked below must have been written by the call.
        DWORD length = 1;
        ASSERT_EQ(buf->GetBufferAndLength(&data, &length), S_OK);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % c.aligned, 0u) << c.alignment;
        EXPECT_EQ(buf->SetLength(16), S_OK);
        EXPECT_EQ(buf->SetLength(17), E_FAIL);
        ASSERT_EQ(buf->GetBufferAndLength(&data, &length), S_OK);
        EXPECT_EQ(length, 16u) << "a refused length leaves the old one";
        EXPECT_EQ(buf->SetLength(0), S_OK);
        EXPECT_EQ(buf->GetMaxLength(nullptr), E_FAIL);
        EXPECT_EQ(buf->GetBufferAndLength(nullptr, &length), E_FAIL);
        // The engine buffer answers IUnknown only.
        void* p = nullptr;
        EXPECT_EQ(buf->QueryInterface(IID_IVTLMediaBuf, &p), E_NOINTERFACE);
        Ref<IUnknown> unk = comtest::Query<IUnknown>(buf, IID_IUnknown);
        EXPECT_TRUE(unk);
        // This reference has to go first, or the Release below would return 1 instead of 0.
        unk.Reset();
        EXPECT_EQ(buf->Release(), 0u);
    }
    EXPECT_EQ(CreateMediaBuf(nullptr, 4, 1), E_POINTER);
}

TEST(MediaBuf, PublicBufferHasNoBlockUntilAllocated) {
    ComObject<VTLMediaBuf>* raw = nullptr;
    ASSERT_EQ(ComObject<VTLMediaBuf>::CreateInstance(&raw), S_OK);
    raw->AddRef();
    Ref<IVTLMediaBuf> buf(raw);
    BYTE* data = nullptr;
    DWORD length = 0;
    EXPECT_EQ(buf->GetBufferAndLength(&data, &length), E_FAIL);
    EXPECT_EQ(buf->SetLength(1), E_FAIL);
    // Alignment 7 fails as it does for CreateMediaBuf, and the failure leaves the object able to
    // allocate with 1 afterwards.
    EXPECT_EQ(raw->Allocate(8, 7), E_OUTOFMEMORY);
    ASSERT_EQ(raw->Allocate(8, 1), S_OK);
    DWORD max = 0;
    ASSERT_EQ(buf->GetMaxLength(&max), S_OK);
    EXPECT_EQ(max, 8u);
    EXPECT_EQ(buf->SetLength(8), S_OK);
    EXPECT_TRUE(comtest::Query<IVTLMediaBuf>(buf.get(), IID_IVTLMediaBuf));
    EXPECT_FALSE(comtest::Query<IUnknown>(buf.get(), IID_IVTLMediaObj));
}

}  // namespace
