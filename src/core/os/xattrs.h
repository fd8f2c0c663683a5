#pragma once

#include <string>

#include "os/fault_seam.h"

namespace nestwick::os {

// ----- Extended attributes (callers handle ENOTSUP / ENODATA) -----------------------------

bool get_xattr(const std::string& path, const std::string& name, std::string& value);
bool set_xattr(const std::string& path, const std::string& name, const std::string& value);
bool remove_xattr(const std::string& path, const std::string& name);
// Copies every extended attribute of the open file `from_fd` onto the open file `to_fd`, byte
// for byte: user.*, security.*, trusted.* as far as the process may read them, and the POSIX
// ACLs stored as system.posix_acl_access (and _default on a folder). Passed over, and no
// error: a file system on either side without extended attributes or without an attribute's
// namespace (ENOTSUP / EOPNOTSUPP); an attribute the process may not set (EPERM, trusted.* or
// security.* without the capability); one removed between the listing and its reading
// (ENODATA). An attribute the target already holds with the same value is not set again, and
// attributes only the target has stay.
bool copy_xattrs(int from_fd, int to_fd);

} // namespace nestwick::os
