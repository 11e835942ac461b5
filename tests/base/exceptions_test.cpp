/*
 * Pins down the message handling of EMyError and its derived classes. SetMessage formats
 * printf-style text into storage the object owns, Message returns it, copying and assignment
 * duplicate it, and Show reports it on standard error. A null message and an empty one are
 * separate states, though Show prints nothing and returns 0 for both.
 */
#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system.h"

namespace {

TEST(EMyError, DefaultHasNoMessageAndShowsNothing) {
    EMyError e;
    EXPECT_EQ(e.Message(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.Show(nullptr, "caption"), 0);
    e.SetMessage("%s", "");
    EXPECT_STREQ(e.Message(), "");
    EXPECT_EQ(e.Show(nullptr, "caption"), 0);  // empty: nothing either
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Copying must keep null and empty apart: the first copy has a message of no characters, the
    // second has none.
    EMyError copy(e);
    EXPECT_STREQ(copy.Message(), "");
    EMyError none;
    EMyError copyOfNone(none);
    EXPECT_EQ(copyOfNone.Message(), nullptr);
}

TEST(EMyError, LongMessageKeeps1023Characters) {
    const std::string text(2000, 'x');
    EMyError e;
    e.SetMessage("%s", text.c_str());
    ASSERT_NE(e.Message(), nullptr);
    // 1023 characters and a terminator make 1024 bytes; the rest of the text is dropped.
    EXPECT_EQ(std::strlen(e.Message()), 1023u);
    EXPECT_EQ(std::string(e.Message()), text.substr(0, 1023));
    e.SetMessage("code %d", 42);  // reuses the buffer; the new text replaces the old
    EXPECT_STREQ(e.Message(), "code 42");
}

TEST(EMyError, CopiesAreIndependent) {
    EMyError e;
    e.SetMessage("first %s", "message");
    EMyError copy(e);
    ASSERT_NE(copy.Message(), nullptr);
    EXPECT_NE(copy.Message(), e.Message());
    EXPECT_STREQ(copy.Message(), "first message");
    e.SetMessage("changed");
    EXPECT_STREQ(copy.Message(), "first message");
    // A copy holds only its text; a longer message must not overrun it.
    const std::string text(1500, 'y');
    copy.SetMessage("%s", text.c_str());
    EXPECT_EQ(std::strlen(copy.Message()), 1023u);
    EXPECT_STREQ(e.Message(), "changed");

    EMyError assigned;
    assigned = copy;
    EXPECT_EQ(std::string(assigned.Message()), text.substr(0, 1023));
    assigned = assigned;  // self-assignment keeps the text
    EXPECT_EQ(std::strlen(assigned.Message()), 1023u);
    // Assigning an object without a message must also drop the old text, or a stale message would
    // survive.
    assigned = EMyError();
    EXPECT_EQ(assigned.Message(), nullptr);
}

TEST(EMyError, DerivedClassesCarryTheirTextAndCatchAsBase) {
    struct Case {
        void (*raise)();
        const char* text;
    } cases[] = {
        {[] { throw EMyFileFormatError(); }, "file format error"},
        {[] { throw EMyFileEnd(); }, "file end"},
        {[] { throw EMyDDrawError(); }, "directdraw error"},
        {[] { throw EMyNULLPointerError(); }, "null pointer error"},
        {[] { throw EMyInternalError(); }, "internal error"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "not thrown";
        } catch (const EMyError& caught) {
            // Copying into a plain EMyError slices off the derived part, so the text must live in
            // the base.
            EMyError e(caught);
            ASSERT_NE(e.Message(), nullptr);
            EXPECT_STREQ(e.Message(), c.text);
        }
    }
    try {
        // Handlers are tried in order, so the sibling comes first: it would catch this if
        // EMyFileEnd were derived from it.
        throw EMyFileEnd();
    } catch (const EMyFileFormatError&) {
        ADD_FAILURE() << "caught as a sibling class";
    } catch (const EMyFileEnd& e) {
        EMyFileEnd copy(e);
        EXPECT_STREQ(copy.Message(), "file end");
    }
}

TEST(EMyError, ShowWritesToStandardError) {
    EMyInternalError e;
    testing::internal::CaptureStderr();
    int answer = e.Show(nullptr, "Decoder");
    std::string err = testing::internal::GetCapturedStderr();
    // IDOK tells a message that was shown from the 0 returned when there is nothing to show.
    EXPECT_EQ(answer, IDOK);
    EXPECT_NE(err.find("internal error"), std::string::npos) << err;
    EXPECT_NE(err.find("Decoder"), std::string::npos) << err;
}

}  // namespace
