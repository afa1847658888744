// The fanotify source with an excluded folder: the kernel queues nothing of
// what another process writes in it and in its folders, yet a file moved
// out of it into what is watched is still reported, as are the writes in a
// folder below it that others could move, and the folder's events come
// again once it is no longer excluded.
#include "filter/fanotify_source.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Events are queued as the writer's calls return: once the writing shell
// has ended, one read takes all of them.
std::vector<FileEvent> EventsOf(FanotifySource& source, const std::string& script)
{
    // The source drops what its own process does: another writes.
    EXPECT_EQ(std::system(("/bin/sh -ec '" + script + "'").c_str()), 0);
    std::vector<FileEvent> events;
    bool lost = false;
    source.Read(events, lost);
    EXPECT_FALSE(lost);
    return events;
}

bool Names(const std::vector<FileEvent>& events, const std::string& path)
{
    return std::any_of(events.begin(), events.end(),
                       [&](const FileEvent& event) { return event.path == path || event.newPath == path; });
}

} // namespace

TEST(FanotifySourceTest, ExcludedFolderQueuesNothingButMovesOutOfIt)
{
    TestRoot root;
    root.WriteFile("docs/excluded/deep/.keep", "");
    root.WriteFile("docs/excluded/open/.keep", "");
    std::filesystem::permissions(root.Posix("docs/excluded/open"), std::filesystem::perms::all);
    std::string reason;
    const std::unique_ptr<FanotifySource> source = FanotifySource::Create(reason);
    ASSERT_TRUE(source) << reason;
    const std::string docs = root.Posix("docs");
    const std::string excluded = root.Posix("docs/excluded");
    std::vector<std::pair<std::string, std::string>> unwatched;
    source->Watch({docs}, unwatched);
    ASSERT_TRUE(unwatched.empty());
    source->Ignore({excluded});

    const std::vector<FileEvent> events =
        EventsOf(*source, "cd " + excluded + "; for i in 1 2 3 4 5; do echo $i > f$i; echo more >> f$i; done; "
                          "mkdir sub; rm f2; mv f1 ../moved; echo deep > deep/f; echo open > open/f; "
                          "echo end > ../end");
    EXPECT_TRUE(Names(events, docs + "/moved"));
    EXPECT_TRUE(Names(events, excluded + "/open/f"));
    EXPECT_TRUE(Names(events, docs + "/end"));
    for (const FileEvent& event : events) {
        if (event.path.rfind(excluded + "/", 0) == 0 && event.path.rfind(excluded + "/open/", 0) != 0) {
            EXPECT_TRUE(event.kinds & FileEvent::MovedFrom) << event.path << " was queued";
        }
    }

    source->Ignore({});
    EXPECT_TRUE(Names(EventsOf(*source, "echo again >> " + excluded + "/f3"), excluded + "/f3"));
}
