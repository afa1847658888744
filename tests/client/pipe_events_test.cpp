// The GUI events of the pipe: what each carries, and that every copy owns
// a message of its own.
#include "client/pipe/pipe_events.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds pipe events, clones them through the wxEvent base class and checks what the clone holds.
// An event with a message copies it on construction and again in Clone, so event, clone and
// original message can be destroyed in any order. Events of plain values and events without a
// message take the same route.
TEST(PipeEvents, CopiesOwnTheirMessagesApart)
{
    const PipeMessage received(PipeMessageCode::PreparingFile, wxString(L"C:\\a"));
    auto source = std::make_unique<wxPipeMessageEvent>(&received);
    std::unique_ptr<wxEvent> copy(source->Clone());
    const auto& copied = static_cast<const wxPipeMessageEvent&>(*copy);
    ASSERT_NE(copied.GetMessage(), nullptr);
    EXPECT_NE(copied.GetMessage(), source->GetMessage());
    // Three separate objects are involved: the message received, the source's copy and the clone's
    // copy.
    EXPECT_NE(source->GetMessage(), &received);
    EXPECT_EQ(copied.GetEventType(), wxEVT_PIPE_MESSAGE);
    EXPECT_EQ(copied.GetId(), 0);

    // Each outlives the other.
    source.reset();
    EXPECT_EQ(copied.GetMessage()->text, L"C:\\a");
    // A clone of a clone, read after the one it came from is gone.
    std::unique_ptr<wxEvent> second(copy->Clone());
    copy.reset();
    EXPECT_EQ(static_cast<const wxPipeMessageEvent&>(*second).GetMessage()->code, PipeMessageCode::PreparingFile);

    const StatePipeMessage state({L"x"}, {1, 2}, 3);
    // The temporary event dies at the end of this statement, so the clone is read without its
    // source.
    const std::unique_ptr<wxEvent> stateCopy(wxStatePipeMessageEvent(&state).Clone());
    EXPECT_EQ(static_cast<const wxStatePipeMessageEvent&>(*stateCopy).GetMessage()->values,
              (std::vector<std::int64_t>{1, 2}));
    const UpdatePipeMessage update(7, true, L"run");
    const std::unique_ptr<wxEvent> updateCopy(wxUpdatePipeMessageEvent(&update).Clone());
    EXPECT_EQ(static_cast<const wxUpdatePipeMessageEvent&>(*updateCopy).GetMessage()->text, L"run");
}

TEST(PipeEvents, WithoutAMessageACopyHasNone)
{
    // Clone must cope with a null message and still keep the event type.
    const std::unique_ptr<wxEvent> copy(wxStatePipeMessageEvent().Clone());
    EXPECT_EQ(static_cast<const wxStatePipeMessageEvent&>(*copy).GetMessage(), nullptr);
    EXPECT_EQ(copy->GetEventType(), wxEVT_STATE_PIPE_MESSAGE);
}

TEST(PipeEvents, DefaultsAndCopiedValues)
{
    const wxLoginResultEvent login;
    EXPECT_EQ(login.GetEncryptionType(), 2);
    EXPECT_EQ(login.GetQuota(), 0);
    EXPECT_EQ(login.GetQuotaUsed(), 0);
    EXPECT_EQ(login.GetResult(), 0);
    // An event built without arguments means disconnected.
    EXPECT_EQ(wxServiceConnectionEvent().GetDisconnected(), 1);
    EXPECT_EQ(wxLoginTokenResultEvent().GetText(), wxString());

    // The order here is quota, used, result, type, whereas the pipe's message in the thread test
    // starts with the result.
    const std::unique_ptr<wxEvent> result(wxLoginResultEvent(100, 40, -4, 1).Clone());
    const auto& copied = static_cast<const wxLoginResultEvent&>(*result);
    EXPECT_EQ(copied.GetQuota(), 100);
    EXPECT_EQ(copied.GetQuotaUsed(), 40);
    EXPECT_EQ(copied.GetResult(), -4);
    EXPECT_EQ(copied.GetEncryptionType(), 1);
    const std::unique_ptr<wxEvent> token(wxLoginTokenResultEvent(3, L"link").Clone());
    EXPECT_EQ(static_cast<const wxLoginTokenResultEvent&>(*token).GetText(), L"link");
    EXPECT_EQ(token->GetEventType(), wxEVT_LOGIN_TOKEN_RESULT);
    // 0 differs from the default of 1, so a clone that lost the value would show.
    const std::unique_ptr<wxEvent> connected(wxServiceConnectionEvent(0).Clone());
    EXPECT_EQ(static_cast<const wxServiceConnectionEvent&>(*connected).GetDisconnected(), 0);
}

} // namespace
