#pragma once

// The folder walk shared by the attachment collector and the file-name
// index, so that both see the same files: top-down, each folder's files in
// listing order, then its kept subfolders depth first in listing order.
// Subfolders named in SKIP_DIRS or beginning with "." are dropped before they
// are listed; links to folders are never entered; a folder that cannot be
// listed is passed over.

#include "files/native_fs.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel {

// A subfolder name the walk never enters.
bool is_pruned_dir(const QString& name);

// Calls on_file(folder, folder_label, entry) for every entry that is not a
// folder (an on_file that returns bool ends the walk by returning false), and labels each subfolder with
// sub_label(parent_label, shown_name), where shown_name is the subfolder's name as text. The root itself is
// walked whatever its name.
template <typename Label, typename OnFile, typename SubLabel>
void walk_tree(const native_fs::Name& root, Label root_label, OnFile&& on_file, SubLabel&& sub_label)
{
    struct Pending
    {
        native_fs::Name dir;
        Label label;
    };
    // An explicit stack keeps deep trees off the call stack; subfolders are
    // pushed in reverse so they come off in listing order, each completely.
    std::vector<Pending> stack;
    stack.push_back({root, std::move(root_label)});
    native_fs::Listing listing;
    while (!stack.empty()) {
        Pending here = std::move(stack.back());
        stack.pop_back();
        listing.files.clear();
        listing.dirs.clear();
        if (!native_fs::list_dir(here.dir, listing))
            continue;
        for (const native_fs::Entry& entry : listing.files) {
            if constexpr (std::is_same_v<decltype(on_file(here.dir, here.label, entry)), bool>) {
                if (!on_file(here.dir, here.label, entry))
                    return;
            } else {
                on_file(here.dir, here.label, entry);
            }
        }
        const std::size_t first = stack.size();
        for (const native_fs::Name& name : listing.dirs) {
            const QString shown = native_fs::display(name);
            if (!is_pruned_dir(shown))
                stack.push_back({native_fs::join(here.dir, name), sub_label(here.label, shown)});
        }
        std::reverse(stack.begin() + std::ptrdiff_t(first), stack.end());
    }
}

} // namespace ostrel
