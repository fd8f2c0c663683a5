#include "support/fuse_stick.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nestwick::testing {

namespace {

constexpr long fuse_super_magic = 0x65735546;

bool is_fuse_mount(const std::string& path)
{
    struct ::statfs fs;
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == fuse_super_magic;
}

// The first of the folders given where `name` is an executable.
std::string find_program(const std::string& name)
{
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

} // namespace

fuse_stick::fuse_stick(kind k) : kind_(k), image_(dir_ / "stick.img"), mount_(dir_ / "stick")
{
    if (::geteuid() != 0) {
        why_not_ = "mounting a FUSE file system here needs root";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        why_not_ = "no /dev/fuse";
        return;
    }
    const std::vector<std::string> tools =
        k == kind::fat ? std::vector<std::string>{"mkfs.vfat", "fusefat", "fusermount"}
                       : std::vector<std::string>{"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"};
    for (const std::string& tool : tools)
        if (find_program(tool).empty()) {
            why_not_ = tool + " is not installed (scripts/install-deps.sh installs it)";
            return;
        }
    const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool image_made = fd >= 0 && ::ftruncate(fd, 64L << 20) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!image_made || ::mkdir(mount_.c_str(), 0755) != 0) {
        why_not_ = "cannot make the image: " + std::string(std::strerror(errno));
        return;
    }
    const bool made = k == kind::fat ? run({find_program("mkfs.vfat"), image_})
                                     : run({find_program("mkfs.exfat"), image_});
    if (!made)
        return;
    if (k == kind::exfat) {
        // As root, exfat-fuse mounts a block device only.
        std::string device;
        if (!run({find_program("losetup"), "--find", "--show", image_}, &device))
            return;
        while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
            device.pop_back();
        loop_ = device;
    }
    mount();
}

fuse_stick::~fuse_stick()
{
    unmount();
    if (!loop_.empty())
        run({find_program("losetup"), "-d", loop_});
}

bool fuse_stick::mount()
{
    const bool ran = kind_ == kind::fat
                         // hard_remove: a file removed just after it was closed goes at once,
                         // not under a ".fuse_hidden" name while its close is on its way
                         ? run({find_program("fusefat"), "-o", "rw+,hard_remove", image_, mount_})
                         : run({find_program("mount.exfat-fuse"), loop_, mount_});
    mounted_ = ran && is_fuse_mount(mount_);
    if (ran && !mounted_)
        why_not_ = std::string(name_of(kind_)) + " did not mount at " + mount_;
    return mounted_;
}

void fuse_stick::unmount()
{
    if (!mounted_)
        return;
    const bool unmounted = kind_ == kind::fat ? run({find_program("fusermount"), "-u", mount_})
                                              : run({find_program("umount"), mount_});
    // Whatever a test left open there must not keep the stick mounted past the test.
    if (!unmounted)
        run({find_program("umount"), "-l", mount_});
    // The driver writes what it holds to the image as it ends: the image is whole once it is gone.
    for (int i = 0; i < 500 && driver_running(); ++i)
        ::usleep(10'000);
    mounted_ = false;
}

bool fuse_stick::driver_running() const
{
    const std::string& own = kind_ == kind::fat ? image_ : loop_;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool running = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::string cmdline;
        try {
            cmdline = read_file(std::string("/proc/") + entry->d_name + "/cmdline");
        } catch (...) {
            continue;
        }
        // The arguments, each ended by a NUL.
        for (std::size_t at = 0; at < cmdline.size();) {
            const std::size_t end = cmdline.find('\0', at);
            if (cmdline.compare(at, end - at, own) == 0)
                running = true;
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    ::closedir(proc);
    return running;
}

bool fuse_stick::remount()
{
    unmount();
    return mount();
}

bool fuse_stick::run(const std::vector<std::string>& argv, std::string* output)
{
    // The output goes to a file, not a pipe: a driver that stays in the background would hold
    // a pipe open for as long as it runs.
    const std::string log = dir_ / "run.log";
    const pid_t child = ::fork();
    if (child < 0) {
        why_not_ = "fork: " + std::string(std::strerror(errno));
        return false;
    }
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::close(out);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string text;
    try {
        text = read_file(log);
    } catch (...) {
    }
    if (output)
        *output = text;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + a;
    why_not_ = line + " failed: " + text;
    return false;
}

} // namespace nestwick::testing
