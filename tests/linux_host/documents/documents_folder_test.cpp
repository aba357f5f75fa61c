// The user's cache folder for the unpacked manual, from XDG_CACHE_HOME and HOME.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "documents/documents_folder.h"

namespace zt {
namespace {

TEST(UserCacheFolder, FromTheVariables) {
    struct Case {
        const char* xdg_cache_home;
        const char* home;
        // The folder, the one that must be there for it to be made, and the folder as shown;
        // empty: no cache folder.
        std::string path;
        std::string made_below;
        std::string shown;
    };
    const Case cases[] = {
        {"/x/cache", "/home/u", "/x/cache/ztdocs", "/x", "/x/cache/ztdocs"},
        {nullptr, "/home/u", "/home/u/.cache/ztdocs", "/home/u", "~/.cache/ztdocs"},
        {"", "/home/u", "/home/u/.cache/ztdocs", "/home/u", "~/.cache/ztdocs"},
        {"/home/u/.cache", "/home/u", "/home/u/.cache/ztdocs", "/home/u", "~/.cache/ztdocs"},
        {"/home/u/tmp/c/", "/home/u/", "/home/u/tmp/c/ztdocs", "/home/u/tmp", "~/tmp/c/ztdocs"},
        // Only a whole folder name of the home is shortened.
        {"/home/user2/c", "/home/u", "/home/user2/c/ztdocs", "/home/user2", "/home/user2/c/ztdocs"},
        {"/c", "/", "/c/ztdocs", "/", "/c/ztdocs"},
        {nullptr, "/", "/.cache/ztdocs", "/", "/.cache/ztdocs"},
        // A relative XDG_CACHE_HOME is not valid and is passed over; so is a relative HOME.
        {"cache", "/home/u", "/home/u/.cache/ztdocs", "/home/u", "~/.cache/ztdocs"},
        {"/x/c", "home", "/x/c/ztdocs", "/x", "/x/c/ztdocs"},
        {"cache", "home", "", "", ""},
        {nullptr, nullptr, "", "", ""},
        {nullptr, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg_cache_home ? c.xdg_cache_home : "(unset)") + " " +
                     (c.home ? c.home : "(unset)"));
        const auto folder = user_cache_folder(c.xdg_cache_home, c.home);
        ASSERT_EQ(folder.has_value(), !c.path.empty());
        if (!folder) continue;
        EXPECT_EQ(folder->path, c.path);
        EXPECT_EQ(folder->made_below, c.made_below);
        EXPECT_EQ(folder->shown, c.shown);
    }
}

}  // namespace
}  // namespace zt
