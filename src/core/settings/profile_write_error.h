#pragma once

#include <string>

#include "messages/os_error.h"
#include "paths/safe_file.h"

namespace nestwick {

// The settings file could not be written. Its text names the file (message 49, the path in 「」);
// code() is the errno of the step that failed, for the system's own text.
class profile_write_error : public os_error {
public:
    // When no step of the write is to blame, as when the file is not written at all.
    profile_write_error(const std::string& path, int code);
    // A step of the write failed.
    profile_write_error(const std::string& path, const write_failure& failure);
    ~profile_write_error() override;

    int code() const noexcept { return code_; }
    // What the user is shown: the file that could not be written, then the step that failed
    // with the path it was about, where one did, and the system's text.
    std::string report() const;
    const std::string& path() const noexcept { return path_; }
    const write_failure& failure() const noexcept { return failure_; }

private:
    std::string path_;
    int code_;
    write_failure failure_;
};

} // namespace nestwick
