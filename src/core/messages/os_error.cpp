#include "messages/os_error.h"

#include <cerrno>
#include <cstring>

#include "messages/message_catalogue.h"

namespace nestwick {
namespace {

// strerror_r comes in two shapes: GNU returns the text (which may not be the buffer),
// XSI fills the buffer and returns a status.
[[maybe_unused]] const char* pick_text(const char* result, const char*) { return result; }
[[maybe_unused]] const char* pick_text(int status, const char* buffer)
{
    return status == 0 ? buffer : "";
}

std::string system_text(int code)
{
    char buffer[512] = {};
    const int saved = errno;
    const char* text = pick_text(strerror_r(code, buffer, sizeof buffer), buffer);
    errno = saved;
    return text ? std::string(text) : std::string();
}

} // namespace

os_error::os_error(const std::string& message) : std::runtime_error(message) {}
os_error::~os_error() = default;

posix_error::posix_error(int code) : os_error(std::string()), code_(code), text_(system_text(code)) {}

posix_error last_error()
{
    return posix_error(errno);
}

std::string error_text(int id, const std::string& path, int code)
{
    return message_text_with_path(id, path) + "\n" + posix_error(code).text();
}

path_error::path_error(int id, const std::string& path, int code)
    : posix_error(code), path_(path), told_(error_text(id, path, code))
{
}

} // namespace nestwick
