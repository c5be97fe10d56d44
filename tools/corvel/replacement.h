// --output FILE: a new file beside FILE that takes its place only when it
// is complete, written and synced.
#pragma once

#include <string>

namespace corvel::cli {

// replacement: the temporary file beside target that takes its place. One
// that is never committed is removed, also when an exception unwinds.
struct replacement {
    replacement() = default;
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;
    ~replacement() { discard(); }

    // discard closes and removes the temporary file, if there is one; the
    // target is left as it was.
    void discard();

    std::string target;     // the file that is replaced (a link's target)
    std::string temporary;  // the new file, in the target's directory; empty once gone
    int fd = -1;
};

// open_replacement makes the temporary file for FILE, with FILE's
// permissions (or, for a new FILE, those a new file gets). On failure it
// writes the reason to stderr and returns the exit status.
int open_replacement(const std::string& file, replacement& r);

// The outcome of commit_replacement: error is empty once the new file is in
// the target's place and the rename synced. With an error, replaced says
// whether the new file took the target's place all the same: the rename was
// made but its directory's sync failed, so it may not survive a crash.
struct commit_outcome {
    std::string error;
    bool replaced = false;
};

// commit_replacement syncs and closes the temporary file, renames it over
// the target and syncs the target's directory. A failure before the rename
// discards the new file and leaves the target as it was.
commit_outcome commit_replacement(replacement& r);

}  // namespace corvel::cli
