#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace nestwick::testing {

// A USB stick as this machine can have one without the kernel's own FAT drivers: a FAT or exFAT
// file system made in an image file and mounted through FUSE (fusefat; exfat-fuse over a loop
// device), as root. Where that cannot be done (not root, no /dev/fuse, a tool missing), the
// stick is not mounted and why_not() says why, for the test to skip with.
class fuse_stick {
public:
    enum class kind { fat, exfat };

    explicit fuse_stick(kind k);
    // Unmounts the stick and lets its loop device go.
    ~fuse_stick();
    fuse_stick(const fuse_stick&) = delete;
    fuse_stick& operator=(const fuse_stick&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    // The folder the stick is mounted at.
    const std::string& path() const { return mount_; }
    std::string operator/(const std::string& name) const { return mount_ + "/" + name; }
    // The stick pulled out and put back: unmounted and mounted again, so that nothing the
    // driver keeps in memory (its inode numbers among them) survives. False with why_not().
    bool remount();

    static const char* name_of(kind k) { return k == kind::fat ? "FAT" : "exFAT"; }

private:
    bool mount();
    void unmount();
    // Whether the driver of this stick still runs (it writes the image as it ends).
    bool driver_running() const;
    // Runs a program and waits for it; false (why_not_ set, with its output) when it failed.
    bool run(const std::vector<std::string>& argv, std::string* output = nullptr);

    kind kind_;
    temp_dir dir_;
    std::string image_;
    std::string mount_;
    std::string loop_;
    std::string why_not_;
    bool mounted_ = false;
};

} // namespace nestwick::testing
