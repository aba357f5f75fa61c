// The Debian package's program, unpacked into a scratch root, in a real terminal: started
// from an empty folder it finds its installed documents, unpacks the manual into the user's
// cache folder in the home for viewing, says so, and removes it from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/scratch_files.h"

namespace zt::e2e {
namespace {

namespace fs = std::filesystem;
using test::names_in;

// One test drives the installed program through a whole session: menu, option 1, viewing, leaving,
// removal, exit. Each prompt below is waited for before the key that answers it is typed. The
// package listing and the manual's bytes are read before the start, to compare with what the
// session leaves.
const std::string menu_prompt = "Enter an option (1-6):";
const std::string offer_prompt = "Press \"V\" to view, \"P\" to print or \"X\" to exit:";
const std::string question = "Enter \"L\" to Leave it there or \"R\" to remove it:";

struct PackageTest : E2eTest {};

TEST_F(PackageTest, PackagedProgramFromAnEmptyFolderUnpacksTheManualIntoTheCache) {
    const fs::path root = ZTDOCS_PACKAGE_ROOT;
    ASSERT_TRUE(fs::is_regular_file(root / "usr/bin/ztdocs")) << "the package is not unpacked";
    const fs::path documents = root / "usr/share/ztdocs";
    const std::vector<std::string> shipped = names_in(documents);
    // The whole list must match, so an extra file fails as well as a missing one.
    EXPECT_EQ(shipped, (std::vector<std::string>{"CHANGES.DOC", "GO.DOC", "ORDER.DOC",
                                                 "README.DOC", "ZT.CMP"}));
    const std::string manual =
        test::file_bytes(fs::path(ZTDOCS_SOURCE_SAMPLES) / "manual/zt-manual.txt");
    // With an empty manual, an empty ZT.DOC would pass the comparison further down.
    ASSERT_FALSE(manual.empty());

    const fs::path empty = fs::path(tmux->folder()) / "empty";
    const fs::path home = fs::path(tmux->folder()) / "home";
    // Only the home is created, so the program has to make this folder itself.
    const fs::path cache = home / ".cache";
    fs::create_directories(empty);
    fs::create_directories(home);
    PaneOptions options;
    options.working_dir = empty.string();
    // An empty XDG_CACHE_HOME counts as unset, so the folder comes from HOME: home/.cache/ztdocs.
    options.environment = {{"HOME", home.string()}, {"XDG_CACHE_HOME", ""}};
    tmux->start_program({}, options);
    ASSERT_TRUE(tmux->wait_for_text(menu_prompt)) << shown();
    EXPECT_EQ(tmux->screen()[13], menu_prompt);

    tmux->type("1");
    ASSERT_TRUE(tmux->wait_for_text(offer_prompt)) << shown();
    tmux->type("V");
    const std::vector<std::string> page = pane_page(test::ViewerModel(manual, 24, 80));
    // Rows 0 to 23 must equal the page and row 24 must begin with "Press ", both in one snapshot,
    // so a half-drawn screen keeps the wait going.
    const auto page_shown = [&] {
        const std::vector<std::string> rows = tmux->screen();
        return std::vector<std::string>(rows.begin(), rows.begin() + 24) == page &&
               rows[24].rfind("Press ", 0) == 0;
    };
    ASSERT_TRUE(tmux->wait_until(page_shown)) << shown();
    EXPECT_EQ(test::file_bytes(cache / "ztdocs/ZT.DOC"), manual);
    // The mask drops the set-id and sticky bits; what remains must be exactly 0700.
    EXPECT_EQ(fs::status(cache / "ztdocs").permissions() & fs::perms::all, fs::perms::owner_all);

    tmux->send_keys({"Escape"});
    ASSERT_TRUE(tmux->wait_for_text(question)) << shown();
    EXPECT_EQ(tmux->screen()[0],
              "The decompressed manual file \"ZT.DOC\" now resides in the folder");
    EXPECT_EQ(tmux->screen()[1],
              "~/.cache/ztdocs.  To avoid having to wait while decompressing the manual,");
    tmux->type("R");
    ASSERT_TRUE(tmux->wait_until([&] { return tmux->screen()[13] == menu_prompt; })) << shown();
    // The folder itself must outlive its file, as is_empty throws on a missing path.
    EXPECT_TRUE(fs::is_empty(cache / "ztdocs"));
    EXPECT_TRUE(fs::is_empty(empty));
    EXPECT_EQ(names_in(documents), shipped);

    tmux->type("6");
    ASSERT_EQ(tmux->exit_status(), 0);
}

}  // namespace
}  // namespace zt::e2e
