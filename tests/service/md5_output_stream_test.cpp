/*
 * Checks that wxMD5OutputStream passes bytes to its parent stream and keeps an MD5 of them that
 * can be read between writes.
 */
#include "runtime/streams/md5_output_stream.h"
#include "tests/service/stream_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(MD5OutputStream, DigestsWhatPassesAndLeavesTheRunningDigest)
{
    CollectingOutputStream sink;
    wxMD5OutputStream stream(sink);
    EXPECT_EQ(stream.GetHexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
    stream.Write("a", 1);
    EXPECT_EQ(stream.GetHexDigest(), "0cc175b9c0f1b6a831c399e269772661");
    stream.Write("bc", 2);
    EXPECT_EQ(stream.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.end()), "abc");
}

TEST(MD5OutputStream, DigestsOnlyWhatTheParentTook)
{
    // The sink takes just 1 of the 3 bytes, so the digest must equal that of "a" alone in the test
    // above.
    CollectingOutputStream sink(1);
    wxMD5OutputStream stream(sink);
    EXPECT_EQ(stream.Write("abc", 3).LastWrite(), 1u);
    EXPECT_EQ(stream.GetHexDigest(), "0cc175b9c0f1b6a831c399e269772661");
}

} // namespace
