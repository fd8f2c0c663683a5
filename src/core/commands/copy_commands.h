#pragma once

#include <string>

namespace nestwick {

class opener;
class prompts;
class tray_model;
class tray_node;
class transfer_engine;

// The commands of the tree's popup that act on the selected file's copy: opening the copy, its
// sub-folder or its source's folder, the two ways out of a conflict, and putting a backup back
// into the copy. Each tells the user what it did or why it could not, through message_box; the
// selection is passed in by the caller (null when nothing is selected).
class copy_commands {
public:
    copy_commands(tray_model& tray, transfer_engine& engine, opener& open);

    // Whether the selection has copies to open (a sub-folder or a file of one, with a tray
    // folder set), and whether it is a file.
    bool actOpenCopyUpdate(const tray_node* selected) const noexcept;
    bool actOpenCopyFolderUpdate(const tray_node* selected) const noexcept;

    // Opens the selected file's copy, when it is this file's own: a name another file holds,
    // or a folder of the user's in the sub-folder's place, has nothing of this file's to edit.
    void actOpenCopyExecute(const tray_node* selected);
    // Opens the sub-folder of the selected folder or file.
    void actOpenCopyFolderExecute(const tray_node* selected);
    // Opens the folder the selected file's source lies in.
    void actOpenSourceFolderExecute(const tray_node* selected);

    // A conflict resolved by the user, judged afresh first: the look that offered the choice
    // may be older than what stands on disk now.
    void actKeepCopyExecute(tray_node* selected);
    void actKeepSourceExecute(tray_node* selected);

    // A copy left as made while its source changed is made again from the source, judged
    // afresh first; one held open by an editor is told and stays.
    void actRemakeCopyExecute(tray_node* selected);

    // Whether the selected file has two versions worth comparing: a conflict or an edit.
    bool actShowDiffUpdate(const tray_node* selected) const;
    // Shows the selected file's source beside its copy (差分を表示): in diff_program (the
    // options' command text) when one is set, run with the source and the copy after its
    // words; else, or when it cannot be started (which is told), in the program's own view.
    void actShowDiffExecute(const tray_node* selected, prompts& ask, const std::string& diff_program = {});

    // Puts backup (one of the selected file's, as the engine lists them) back into its copy.
    void RestoreBackup(tray_node* selected, const std::string& backup);

private:
    // The selected file when it is in conflict now; else the user is told, and null.
    tray_node* conflict_selected(tray_node* selected);
    void tell_not_resolved(const tray_node& file, int error, const std::string& saved_as);
    // Opens path; missing_message tells a path not there.
    void open_path(const std::string& path, int missing_message);

    tray_model& tray_;
    transfer_engine& engine_;
    opener& open_;
};

} // namespace nestwick
