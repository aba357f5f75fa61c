// The user's cache folder for the unpacked manual, from XDG_CACHE_HOME and HOME.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pc/documents_folder.h"

namespace zt {
namespace {

TEST(UserCacheFolder, FromTheVariables) {
    struct Case {
        const char* xdg_cache_home;
        const char* home;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"/x/cache", "/home/u", "/x/cache/ztdocs"},
        {nullptr, "/home/u", "/home/u/.cache/ztdocs"},
        {"", "/home/u", "/home/u/.cache/ztdocs"},
        // A relative XDG_CACHE_HOME is not valid and is passed over; so is a relative HOME.
        {"cache", "/home/u", "/home/u/.cache/ztdocs"},
        {"cache", "home", std::nullopt},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg_cache_home ? c.xdg_cache_home : "(unset)") + " " +
                     (c.home ? c.home : "(unset)"));
        EXPECT_EQ(user_cache_folder(c.xdg_cache_home, c.home), c.folder);
    }
}

}  // namespace
}  // namespace zt
