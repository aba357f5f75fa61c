// Where the program's documents are on Linux: chosen at start, before the PC is set up, so
// that everything after it works in the current directory.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "machine/posix_files.h"

namespace zt {

// Where the documents folder came from.
enum class FolderSource { environment, current, installed };

struct DocumentsFolder {
    // The folder to go to; empty for the current directory.
    std::string path;
    FolderSource source = FolderSource::current;
};

// The documents folder: ZT_DOCS when set and not empty; else the current directory when it
// holds an entry of any of the names (in any case); else the installed folder when it is a
// folder; else the current directory.
DocumentsFolder choose_documents_folder(const char* zt_docs, const std::string& installed,
                                        std::span<const std::string> names);

// The installed documents folder, found from the program's own executable; empty when the
// executable cannot be found.
std::string installed_documents_folder();

// The user's cache folder for the program: $XDG_CACHE_HOME/ztdocs, made below the folder
// that holds XDG_CACHE_HOME; else HOME/.cache/ztdocs, made below the home, which is never
// made itself. Shown with ~ for the home. Nothing when neither is an absolute path.
std::optional<KeptFolder> user_cache_folder(const char* xdg_cache_home, const char* home);

// Goes to the documents folder and gives the file services for it: unpacked_names (the
// unpacked manual) are kept in the user's cache folder when the folder is the installed one
// or one the user cannot write. Nothing, after a one-line error on standard error, when
// ZT_DOCS names a folder that cannot be entered.
std::optional<PosixFiles> enter_documents_folder(std::span<const std::string> document_names,
                                                 std::span<const MadeName> unpacked_names);

}  // namespace zt
