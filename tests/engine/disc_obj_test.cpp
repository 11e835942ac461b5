// The disc object bases: disc, DVD and CD types, the interfaces each level
// answers, and the DVD type asked of the drive for the object's location.
#include <gtest/gtest.h>

#include "disc_test_world.h"
#include "engine/eng_ref.h"
#include "engine/disc_obj.h"

using namespace disctests;

namespace {

// The interface cannot be deduced from the argument, so callers name it. A granted reference is
// released straight away, leaving the object's lifetime as it was.
template <class I>
bool Answers(IUnknown* from) {
    I* p = nullptr;
    const HRESULT hr = EngQuery(from, &p);
    if (p) p->Release();
    return SUCCEEDED(hr);
}

// The object comes back through the disc interface that all three classes share, so one table can
// hold them side by side. A failed creation is recorded and gives an empty reference, which the
// loop checks before use.
template <class T>
EngRef<IEngDISCObj> Make() {
    EngRef<IEngDISCObj> obj;
    EXPECT_EQ(CreateEngObject<T>(obj.Put()), S_OK);
    return obj;
}

// The base fixture points the environment at the emulated drives, which the DVD type getter needs.
class DiscObjects : public DiscWorldTest {};

}  // namespace

TEST_F(DiscObjects, EachLevelAnswersItsOwnInterfaceAndItsTypes) {
    struct Case {
        const char* name;
        EngRef<IEngDISCObj> obj;
        VTL_DISCType discType;
        // The plain disc object answers neither of these interfaces, and no row answers both.
        bool dvd, cd;
    } cases[] = {
        {"DiscObj", Make<DiscObj>(), VTL_DISC_UNKNOWN, false, false},
        {"DVDDiscObj", Make<DVDDiscObj>(), VTL_DISC_DVD, true, false},
        {"CDDiscObj", Make<CDDiscObj>(), VTL_DISC_CD, false, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.obj);
        VTL_DISCType type = static_cast<VTL_DISCType>(-1);
        EXPECT_EQ(c.obj->GetDiscType(&type), S_OK);
        EXPECT_EQ(type, c.discType);
        EXPECT_EQ(c.obj->GetDiscType(nullptr), E_POINTER);
        // For the DVD row this is the type it already has. The other two rows are the ones that
        // would expose a setter that stored the value.
        EXPECT_EQ(c.obj->SetDiscType(VTL_DISC_DVD), E_NOTIMPL);
        c.obj->GetDiscType(&type);
        EXPECT_EQ(type, c.discType) << "the setter changes nothing";
        DiscInfoRecord info;
        EXPECT_EQ(c.obj->GetDiscInfo(&info), E_NOTIMPL);
        EXPECT_EQ(c.obj->GetDiscInfo(nullptr), E_POINTER);
        DiscInfoRecord given;
        given.Label = "label";
        EXPECT_EQ(c.obj->SetDiscInfo(given), E_NOTIMPL);

        EngRef<IEngMediaObj> media;
        // A second interface on the same object, used for the media type and again below for the
        // identity check.
        ASSERT_EQ(EngQuery(c.obj.Get(), media.Put()), S_OK);
        EngMediaType mediaType = ENG_MEDIA_UNKNOWN;
        EXPECT_EQ(media->GetType(&mediaType), S_OK);
        EXPECT_EQ(mediaType, ENG_MEDIA_DISC);
        EXPECT_EQ(Answers<IEngDVDObj>(c.obj.Get()), c.dvd);
        EXPECT_EQ(Answers<IEngCDObj>(c.obj.Get()), c.cd);
        // Not a file: no file type, file information or media segment.
        EXPECT_FALSE(Answers<IEngFileObj>(c.obj.Get()));
        EXPECT_FALSE(Answers<IEngMediaSeg>(c.obj.Get()));

        // One identity whichever interface is asked.
        void* a = nullptr;
        // COM requires that asking any interface of one object for IUnknown gives the same
        // pointer; callers compare these pointers to tell objects apart. Both queries add a
        // reference, so both are released after the comparison.
        void* b = nullptr;
        ASSERT_EQ(c.obj->QueryInterface(IID_IUnknown, &a), S_OK);
        ASSERT_EQ(media->QueryInterface(IID_IUnknown, &b), S_OK);
        EXPECT_EQ(a, b);
        static_cast<IUnknown*>(a)->Release();
        static_cast<IUnknown*>(b)->Release();
        EXPECT_EQ(c.obj->QueryInterface(IID_IEngDISCObj, nullptr), E_POINTER);
    }
}

TEST_F(DiscObjects, CDTypeStartsUnknownAndInformationIsNotImplemented) {
    EngRef<IEngCDObj> cd;
    // Built directly from the base class, so no result class has given it a CD type yet.
    ASSERT_EQ(CreateEngObject<CDDiscObj>(cd.Put()), S_OK);
    VTL_CDType type = static_cast<VTL_CDType>(-1);
    EXPECT_EQ(cd->GetCDType(&type), S_OK);
    EXPECT_EQ(type, VTL_CD_UNKNOWN) << "the result class sets it";
    EXPECT_EQ(cd->GetCDType(nullptr), E_POINTER);
    EXPECT_EQ(cd->SetCDType(VTL_CD_ACD), E_NOTIMPL);
    VTL_CDInfo info{};
    EXPECT_EQ(cd->GetCDInfo(&info), E_NOTIMPL);
    EXPECT_EQ(cd->GetCDInfo(nullptr), E_POINTER);
    EXPECT_EQ(cd->SetCDInfo(info), E_NOTIMPL);

    EngRef<IEngDVDObj> dvd;
    ASSERT_EQ(CreateEngObject<DVDDiscObj>(dvd.Put()), S_OK);
    DiscSubtypeInfo dinfo;
    EXPECT_EQ(dvd->GetDVDInfo(&dinfo), E_NOTIMPL);
    EXPECT_EQ(dvd->GetDVDInfo(nullptr), E_POINTER);
    EXPECT_EQ(dvd->SetDVDInfo(dinfo), E_NOTIMPL);
    EXPECT_EQ(dvd->SetDVDType(1), E_NOTIMPL);
    // Null is refused with E_POINTER even though this object has no location and so no drive to
    // ask.
    EXPECT_EQ(dvd->GetDVDType(nullptr), E_POINTER);
}

// The DVD type follows the kind of the drive the location names, at each
// call; another kind or no drive is 0, not an error.
TEST_F(DiscObjects, DVDTypeIsAskedOfTheDriveAtEachCall) {
    const struct {
        char letter;
        DWORD type;
    } cases[] = {
        {kDvdVideo, 1}, {kDvdAudio, 2}, {kAudioCd, 0},  {kVideoCd, 0},
        {kDataCd, 0},   {kNoDisc, 0},   {kUnmapped, 0},
    };
    // One object serves all rows, so an answer kept from an earlier call would show: after drive W
    // gives 1, drive X must give 2 and drive D must go back to 0.
    EngRef<IEngDVDObj> dvd;
    ASSERT_EQ(CreateEngObject<DVDDiscObj>(dvd.Put()), S_OK);
    // Seeded with 99 because 0 is the expected answer, and an unwritten output must not pass for
    // it.
    DWORD type = 99;
    EXPECT_EQ(dvd->GetDVDType(&type), S_OK) << "no location: no drive";
    EXPECT_EQ(type, 0u);
    EngRef<IEngMediaObj> media;
    ASSERT_EQ(EngQuery(dvd.Get(), media.Put()), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("drive ") + c.letter);
        // The location is set through the media interface and the type is read through the DVD
        // one. This works because both belong to the same object.
        ASSERT_EQ(media->SetSrcLoc(Loc(c.letter).c_str()), S_OK);
        type = 99;
        EXPECT_EQ(dvd->GetDVDType(&type), S_OK);
        EXPECT_EQ(type, c.type);
        // A lower-case letter names the same drive.
        ASSERT_EQ(media->SetSrcLoc(std::string(1, static_cast<char>(c.letter + 32)) + ":"), S_OK);
        // Without this reset the value from the upper-case call would satisfy the check below.
        // Adding 32 to an ASCII capital gives its small letter, so 'W' (87) becomes 'w' (119).
        type = 99;
        EXPECT_EQ(dvd->GetDVDType(&type), S_OK);
        EXPECT_EQ(type, c.type);
    }
}
