#pragma once

#include <string>

#include "messages/os_error.h"

namespace nestwick {

// The settings file could not be written. Its text names the file ("<path> に書き込めません");
// code() is the errno of the step that failed, for the system's own text.
class profile_write_error : public os_error {
public:
    profile_write_error(const std::string& path, int code);
    ~profile_write_error() override;

    int code() const noexcept { return code_; }
    // What the user is shown: the file that could not be written, then the system's text.
    std::string report() const;
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    int code_;
};

} // namespace nestwick
