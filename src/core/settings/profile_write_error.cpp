/*
 * Builds the error for a settings file that was not written: both constructors give it the same
 * message, and report() adds a line with the cause under it.
 */
#include "settings/profile_write_error.h"

#include "messages/message_catalogue.h"

namespace nestwick {

profile_write_error::profile_write_error(const std::string& path, int code)
    : os_error(message_text_with_path(msg_settings_not_written, path)), path_(path), code_(code)
{
}

profile_write_error::profile_write_error(const std::string& path, const write_failure& failure)
    : os_error(message_text_with_path(msg_settings_not_written, path)), path_(path),
      code_(failure.error), failure_(failure)
{
}

profile_write_error::~profile_write_error() = default;

std::string profile_write_error::report() const
{
    // With step none there is no step to describe, so code_ supplies the text.
    const std::string detail =
        failure_.step == write_step::none ? posix_error(code_).text() : failure_.describe();
    return std::string(what()) + "\n" + detail;
}

} // namespace nestwick
