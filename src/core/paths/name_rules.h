#pragma once

#include <string>
#include <string_view>

// Which names a file system takes. FAT, exFAT, NTFS and SMB shares follow the rules of Windows:
// a name there holds none of the characters \ / : * ? " < > | nor a control character, and does
// not end in a dot or a blank (Windows and the kernel's own FAT driver drop those, so that the
// file would stand under another name than the one asked for). Some drivers refuse still more
// (fusefat takes no name beyond ASCII): what the file system answers decides then.
namespace nestwick {

// Whether name breaks the rules of Windows.
bool breaks_windows_name_rules(std::string_view name);

// Whether the file system that holds folder follows those rules: its type says so (FAT, exFAT,
// NTFS), or, where the type does not tell (FUSE, a network share), a name with a colon is
// refused there. Looked at with a file made and removed at once, named so that a later look
// removes one that a kill left.
bool has_windows_name_rules(const std::string& folder);

// Whether making the file `name` in folder failed with `error` because of the name: the name is
// one a file system may refuse (beyond ASCII, or against the rules of Windows), the error is one
// by which file systems refuse a name, the folder stands, and a file of a plain name can be made
// there.
bool name_refused_by(const std::string& folder, std::string_view name, int error);

} // namespace nestwick
