/*
 * Builds the error text around the file's path, and a report that adds the system's message for
 * the saved errno.
 */
#include "tray/profile_write_error.h"

namespace nestwick {

profile_write_error::profile_write_error(const std::string& path, int code)
    : os_error(path + " に書き込めません"), path_(path), code_(code)
{
}

profile_write_error::~profile_write_error() = default;

std::string profile_write_error::report() const
{
    return std::string(what()) + "\n" + posix_error(code_).text();
}

} // namespace nestwick
