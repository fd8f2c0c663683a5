#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "paths/path_string.h"
#include "tray/text_order.h"
#include "tray/tray_names.h"
#include "tray/tray_node.h"
#include "tray/tray_observer.h"

namespace nestwick {

// Where the copy of source lies in the tray sub-folder sub_folder: the sub-folder joined with
// the source's file name. tray_model::GetCopyPath gives it for a registered file.
path_string copy_path_in(const std::string& sub_folder, const std::string& source);

// The tray tree: the root (the tray folder), the tray sub-folders under it and the source
// files registered in each. The one place the tray lives at run time; views follow it through
// tray_observer, and the settings file stores it (tray_settings).
//
// Siblings are always in text_order (files by their whole path); among texts that collate
// equal, the one added first comes first. Additions find their place by binary search and the
// duplicate checks use hashed indexes, so n registrations with both checks cost O(n log n)
// comparisons.
class tray_model {
public:
    // The outcome of AddFolderNode: the new node, or why the name was refused.
    struct folder_added {
        tray_node* node = nullptr;
        tray_refusal refusal = tray_refusal::none;
        explicit operator bool() const noexcept { return node != nullptr; }
    };

    // An empty tray, ordered by the user's locale or by order. The root reads placeholder
    // (what the window shows for a tray folder not chosen yet) while no tray folder is set;
    // without one it reads empty.
    tray_model();
    explicit tray_model(text_order order, std::string placeholder = {});
    ~tray_model();
    tray_model(const tray_model&) = delete;
    tray_model& operator=(const tray_model&) = delete;

    tray_node& root() const noexcept { return *root_; }
    // The folder nodes in display order (tray_node&); their children are the file nodes.
    auto folders() const { return root_->children(); }
    std::size_t folder_count() const noexcept { return root_->child_count(); }
    std::size_t file_count() const noexcept { return file_count_; }
    const text_order& order() const noexcept { return order_; }

    // The tray folder path (FTrayFolder); empty while none is set. The root shows it, or the
    // placeholder while it is empty. A path with a line break is refused.
    const std::string& TrayFolder() const noexcept { return FTrayFolder; }
    tray_refusal SetTrayFolder(const std::string& path);

    // A new folder node named name. Refused, with nothing changed, when the settings file
    // could not hold the name (check_folder_name). Uniqueness is the caller's check
    // (ContainsFolderName).
    folder_added AddFolderNode(const std::string& name);
    // Registers path in folder and asks views to expand folder. Refused, with nothing changed,
    // when the path holds a line break. Duplicates are the caller's checks (ContainsFilePath,
    // ContainsFileName).
    tray_refusal AddFileNode(tray_node& folder, const std::string& path);
    // Gives folder a new name and moves it to its place. Refused as AddFolderNode refuses.
    tray_refusal RenameFolderNode(tray_node& folder, const std::string& name);

    // Entries read back from the settings file, taken unchanged and unchecked, so that a file
    // written by an older version loads whole; no expansion is asked for.
    tray_node& AddStoredFolderNode(const std::string& name);
    void AddStoredFileNode(tray_node& folder, const std::string& path);
    void AddStoredFileNode(tray_node& folder, std::string&& path);

    // The node goes with everything under it; references to them become invalid.
    void RemoveFileNode(tray_node& file);
    void RemoveFolderNode(tray_node& folder);
    // Every folder goes; the tray folder stays.
    void Clear();

    // The join of the tray folder and the folder's name, or the home set for the folder.
    // Nothing is checked on disk.
    path_string GetFolderPath(const tray_node& folder) const;
    // Where the folder's copies live when it is not its own name: a sub-folder of the tray
    // folder the user renamed. Empty: its own name again. It holds until set again, the folder
    // is renamed or removed, or the tray folder changes; views are told. Whether it changed.
    bool SetFolderHome(const tray_node& folder, const std::string& path);
    // Whether the folder's copies live under another name than its own.
    bool HasFolderHome(const tray_node& folder) const { return homes_.count(&folder) != 0; }
    // Where the copy of a file node lies: its folder's path joined with the source's name.
    path_string GetCopyPath(const tray_node& file) const;

    // Whether any file node's path equals path under the stricmp rule.
    bool ContainsFilePath(std::string_view path) const;
    // Whether a file of folder has the file name of path under the stricmp rule.
    bool ContainsFileName(const tray_node& folder, std::string_view path) const;
    // The file of folder that has the file name of path under the stricmp rule, or null.
    tray_node* FindFileNode(const tray_node& folder, std::string_view path) const;

    // Whether a folder other than except is named name under the stricmp rule.
    bool ContainsFolderName(std::string_view name, const tray_node* except = nullptr) const;

    // Asks views to show every node expanded.
    void ExpandAll();

    // Observers are called in the order they were added; each must outlive its registration.
    void add_observer(tray_observer& observer);
    void remove_observer(tray_observer& observer);

private:
    // Keys under the stricmp rule, with counts, since a settings file may list one twice.
    using count_index = std::unordered_map<std::string, std::size_t, stricmp_hash, stricmp_equal_to>;

    tray_node& insert_folder(const std::string& name);
    tray_node& insert_file(tray_node& folder, std::string path);
    std::size_t insertion_row(const tray_node& parent, std::string_view text) const;
    void check_own(const tray_node& node, tray_node::kind expected) const;
    void drop_file_keys(const tray_node& file);
    void update_root_text();
    template <typename F>
    void notify(F&& call);

    text_order order_;
    std::string placeholder_;
    std::string FTrayFolder;
    std::unique_ptr<tray_node> root_;
    std::size_t file_count_ = 0;
    count_index folder_names_; // folder names under the stricmp rule
    tray_text_index file_paths_{tray_text_index::key::whole_text}; // every file by its path
    std::vector<tray_observer*> observers_;
    std::unordered_map<const tray_node*, std::string> homes_;
};

} // namespace nestwick
