/*
 * Checks the file object behind a result: its date and time texts, its types and interfaces, and
 * the file information it loads on request. The fixture holds one object through two interfaces, a
 * location being set through one and the information read through the other. Loading happens at
 * the first successful GetFileInfo and the answer is then kept, so the order of calls within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/eng_ref.h"
#include "engine/file_obj.h"
#include "engine/media_cmd.h"
#include "engine_doubles.h"

namespace fs = std::filesystem;

namespace {

// The date rows pad both month and day, the month only, the day only, and neither. Times stay
// unpadded, so they do not sort as text: "18:30:45" comes before "9:5:3".
TEST(FileObjTexts, DatesArePaddedTimesAreNot) {
    EXPECT_EQ(FileDateText(2005, 3, 7), "2005-03-07");
    EXPECT_EQ(FileDateText(2005, 3, 17), "2005-03-17");
    EXPECT_EQ(FileDateText(2005, 10, 5), "2005-10-05");
    EXPECT_EQ(FileDateText(2005, 12, 25), "2005-12-25");
    EXPECT_EQ(FileTimeText(9, 5, 3), "9:5:3");
    EXPECT_EQ(FileTimeText(18, 30, 45), "18:30:45");
    EXPECT_EQ(FileTimeText(0, 0, 0), "0:0:0");
}

class FileObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateEngObject<FileObj>(obj_.Put()), S_OK);
        ASSERT_EQ(EngQuery(obj_.Get(), file_.Put()), S_OK);
        dir_ = testsupport::TempDir();
    }

    EngRef<IEngMediaObj> obj_;
    EngRef<IEngFileObj> file_;
    fs::path dir_;
};

TEST_F(FileObjTest, TypesAndQueryChain) {
    EngMediaType type{};
    obj_->GetType(&type);
    EXPECT_EQ(type, ENG_MEDIA_FILE);
    // A file object is a file from creation on and cannot be turned into another media type.
    EXPECT_EQ(obj_->SetType(ENG_MEDIA_DISC), E_FAIL);

    VTL_FileType fileType = VTL_PL_FILE;
    EXPECT_EQ(file_->GetFileType(&fileType), S_OK);
    EXPECT_EQ(fileType, VTL_FILE_UNKNOWN);
    EXPECT_EQ(file_->GetFileType(nullptr), E_POINTER);
    EXPECT_EQ(file_->SetFileType(VTL_IMG_FILE), S_OK);
    // The class can be set once; the second call fails and leaves the image class in place.
    EXPECT_EQ(file_->SetFileType(VTL_ADO_FILE), E_FAIL);
    file_->GetFileType(&fileType);
    EXPECT_EQ(fileType, VTL_IMG_FILE);

    // Both interfaces reach the same object and count.
    EngRef<IEngMediaObj> back;
    ASSERT_EQ(EngQuery(file_.Get(), back.Put()), S_OK);
    EXPECT_EQ(back.Get(), obj_.Get());
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(obj_->QueryInterface(IID_IUnknown, &a), S_OK);
    ASSERT_EQ(file_->QueryInterface(IID_IUnknown, &b), S_OK);
    // COM requires that asking any interface of an object for IUnknown gives the same pointer,
    // which is how identity is tested.
    EXPECT_EQ(a, b);
    static_cast<IUnknown*>(a)->Release();
    static_cast<IUnknown*>(b)->Release();
    // obj_, file_ and back hold one reference each. The two from the IUnknown queries had to be
    // released first, or the count would be 5.
    EXPECT_EQ(RefCount(obj_.Get()), 3u);
    EngRef<IEngMediaAgent> agent;
    EXPECT_EQ(EngQuery(obj_.Get(), agent.Put()), E_NOINTERFACE);
}

TEST_F(FileObjTest, LoadsOnceAndRetriesAfterAFailure) {
    const fs::path song = dir_ / "song.mp3";
    obj_->SetSrcLoc(song.c_str());

    FileInfoData info;
    // A marker to show that a failed load leaves the caller's structure as it was.
    info.FileName = "untouched";
    EXPECT_EQ(file_->GetFileInfo(&info), E_FAIL);  // not there yet
    EXPECT_EQ(info.FileName, "untouched");
    EXPECT_EQ(file_->GetFileInfo(nullptr), E_POINTER);

    // The same object now succeeds, so the earlier failure was not kept as an answer.
    testsupport::WriteFile(song, std::string(10, 'x'));
    ASSERT_EQ(file_->GetFileInfo(&info), S_OK);
    EXPECT_EQ(info.FileName, song.c_str());
    EXPECT_EQ(info.nFileSizeLow, 10u);

    // Kept: the file system is not asked again.
    fs::remove(song);
    FileInfoData again;
    ASSERT_EQ(file_->GetFileInfo(&again), S_OK);
    EXPECT_EQ(again.FileName, info.FileName);
    EXPECT_EQ(again.LastWriteTime, info.LastWriteTime);
    EXPECT_EQ(again.nFileSizeLow, 10u);
    // Nor after a new source location.
    obj_->SetSrcLoc((dir_ / "other.mp3").c_str());
    // "other.mp3" does not exist, so a fresh lookup would fail here; the answer still describes
    // "song.mp3".
    ASSERT_EQ(file_->GetFileInfo(&again), S_OK);
    EXPECT_EQ(again.FileName, info.FileName);
}

TEST_F(FileObjTest, StoredInformationIsAnsweredAsSet) {
    // With no such file on disk, S_OK can only come from the stored values.
    obj_->SetSrcLoc((dir_ / "missing").c_str());
    // All seven values differ, so two swapped fields would be noticed. The last two are the high
    // and then the low part of the size.
    ASSERT_EQ(file_->SetFileInfo("n", "2001-01-02", "3:4:5", "2002-02-03", "6:7:8", 7, 9), S_OK);
    FileInfoData info;
    ASSERT_EQ(file_->GetFileInfo(&info), S_OK);
    EXPECT_EQ(info.FileName, "n");
    EXPECT_EQ(info.CreationDate, "2001-01-02");
    EXPECT_EQ(info.CreationTime, "3:4:5");
    EXPECT_EQ(info.LastWriteDate, "2002-02-03");
    EXPECT_EQ(info.LastWriteTime, "6:7:8");
    EXPECT_EQ(info.nFileSizeHigh, 7u);
    EXPECT_EQ(info.nFileSizeLow, 9u);
}

// One object serves all three lookups, which works because the first two fail and nothing is kept;
// the successful one has to come last.
TEST_F(FileObjTest, FoldersAndWriteResults) {
    FileInfoData info;
    obj_->SetSrcLoc(dir_.c_str());
    EXPECT_EQ(file_->GetFileInfo(&info), E_FAIL);  // a plain folder

    // A write result describes its destination.
    const fs::path list = dir_ / "list.xml";
    testsupport::WriteFile(list, std::string("<DIDL-Lite"));
    obj_->SetSrcLoc((dir_ / "song.mp3").c_str());
    // The command decides which location is described: from here on the destination counts and the
    // source, which does not exist, is ignored.
    obj_->SetCmd(MediaCmd(ENG_CMD_WRITE, ENG_OP_SYNC));
    EXPECT_EQ(file_->GetFileInfo(&info), E_FAIL);  // no destination yet
    obj_->SetDestLoc(list.c_str());
    ASSERT_EQ(file_->GetFileInfo(&info), S_OK);
    EXPECT_EQ(info.FileName, list.c_str());
    // "<DIDL-Lite" is 10 bytes long.
    EXPECT_EQ(info.nFileSizeLow, 10u);
}

}  // namespace
