#include "paths/name_rules.h"

#include <algorithm>
#include <cerrno>

#include "os/os.h"
#include "paths/path_string.h"

namespace nestwick {

namespace {

// statfs(2) types.
constexpr long msdos_type = 0x4d44; // FAT, vfat and msdos alike
constexpr long exfat_type = 0x2011bab0;
constexpr long ntfs_type = 0x5346544e;
constexpr long ntfs3_type = 0x7366746e;
constexpr long fuse_type = 0x65735546;
constexpr long cifs_type = 0xff534d42;
constexpr long smb2_type = 0xfe534d42;
constexpr long smb_type = 0x517b;

// The answers by which file systems refuse a name: EINVAL (the kernel's FAT), EILSEQ (NTFS),
// EPERM (fusefat) and ENOENT (exfat-fuse).
bool refuses_names_with(int error)
{
    return error == EINVAL || error == EILSEQ || error == EPERM || error == ENOENT;
}

bool is_folder(const std::string& path)
{
    os::file_status status;
    return os::stat(path, status) && status.type == os::file_type::directory;
}

} // namespace

bool breaks_windows_name_rules(std::string_view name)
{
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return true;
        default:
            break;
        }
    }
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

bool has_windows_name_rules(const std::string& folder)
{
    long type = 0;
    if (!os::file_system_type(folder, type))
        return false;
    // statfs gives f_type in a signed word on some systems: the low 32 bits are the type.
    type &= 0xffffffffL;
    if (type == msdos_type || type == exfat_type || type == ntfs_type || type == ntfs3_type)
        return true;
    if (type != fuse_type && type != cifs_type && type != smb2_type && type != smb_type)
        return false;
    // One name, always the same: a probe a kill left on a file system that takes it is met by
    // the next look and removed.
    const std::string probe = path_string(folder, ".nestwick-name-probe:");
    for (int attempt = 0; attempt < 2; ++attempt) {
        os::unique_fd fd(os::create_exclusive(probe, 0600));
        if (fd) {
            fd.reset();
            os::unlink(probe);
            return false;
        }
        if (errno != EEXIST)
            return refuses_names_with(errno) && is_folder(folder);
        os::unlink(probe);
    }
    return false;
}

bool name_refused_by(const std::string& folder, std::string_view name, int error)
{
    const bool unusual = breaks_windows_name_rules(name) ||
                         std::any_of(name.begin(), name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (!unusual || !refuses_names_with(error) || !is_folder(folder))
        return false;
    // A plain name the program uses for its own files anyway: taken where the name asked for
    // is not, the name was the cause.
    std::string probe;
    os::unique_fd fd(os::create_temp(path_string(folder, "probe"), probe));
    if (!fd)
        return false;
    fd.reset();
    os::unlink(probe);
    return true;
}

} // namespace nestwick
