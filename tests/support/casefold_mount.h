#pragma once

#include <sys/types.h>

#include <string>

namespace nestwick::testing {

// The case-folding file system of support/casefold_fs mounted over a folder for as long as the
// object lives: names that are one under Unicode case folding and normalisation are one file
// there, as on FAT, exFAT or casefold ext4.
class casefold_mount {
public:
    casefold_mount() = default;
    ~casefold_mount() { unmount(); }
    casefold_mount(const casefold_mount&) = delete;
    casefold_mount& operator=(const casefold_mount&) = delete;

    // Starts tool over the files of backing, mounted at mountpoint, and waits until the mount
    // stands. Empty when it does; otherwise why it could not (no /dev/fuse, the mount refused),
    // with what the tool said.
    std::string mount(const std::string& tool, const std::string& backing, const std::string& mountpoint);

    // Unmounts and waits for the tool to end. True when nothing was mounted, or the mount went
    // and the tool ended well; else what went wrong is in error().
    bool unmount();
    const std::string& error() const noexcept { return error_; }

private:
    std::string tool_output();

    pid_t pid_ = -1;
    int output_ = -1; // the read end of the tool's stderr
    std::string mountpoint_;
    std::string error_;
};

} // namespace nestwick::testing
