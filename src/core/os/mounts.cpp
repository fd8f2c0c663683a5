/*
 * Finds a mounted file system's type by looking its device number up in the process's own mount
 * table, then sorts that type by name. A table that cannot be opened or a device not listed gives
 * an empty type, which the sorting answers with false.
 */
#include "os/mounts.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "os/files.h"

namespace nestwick::os {

std::string mount_type_of(dev_t device)
{
    std::FILE* info = detail::faulted(op::read_mounts) ? nullptr : std::fopen("/proc/self/mountinfo", "re");
    if (!info)
        return {};
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string type;
    char* line = nullptr;
    std::size_t size = 0;
    // No stop at the first match: where several lines carry the device, the last one with a
    // readable type wins.
    while (::getline(&line, &size, info) > 0) {
        // "36 35 0:40 / /mnt rw,relatime shared:1 - fuse.fusefat fusefat rw,..."
        char id[32] = {};
        char parent[32] = {};
        char numbers[64] = {};
        if (std::sscanf(line, "%31s %31s %63s", id, parent, numbers) != 3 || wanted != numbers)
            continue;
        // The optional fields before the separator vary in number, so the type is found from " -
        // ": in the sample, dash + 3 starts at "fuse.fusefat".
        const char* dash = std::strstr(line, " - ");
        if (!dash)
            continue;
        char fs_type[128] = {};
        if (std::sscanf(dash + 3, "%127s", fs_type) == 1)
            type = fs_type;
    }
    std::free(line);
    std::fclose(info);
    return type;
}

bool numbers_files_per_mount(const std::string& type)
{
    for (const std::string_view kernel : {"vfat", "msdos", "umsdos", "exfat"})
        if (type == kernel)
            return true;
    // The bare type names no driver, so it counts as true; "fuseblk.ntfs" has a suffix without
    // "fat" and gives false.
    if (type == "fuseblk")
        return true;
    // A FUSE driver names itself after the dot: "fuse.fusefat", "fuse.exfat", "fuseblk.exfat".
    for (const std::string_view fuse : {"fuse.", "fuseblk."})
        if (type.rfind(fuse, 0) == 0)
            return type.find("fat", fuse.size()) != std::string::npos;
    return false;
}

bool numbers_files_per_mount_at(const std::string& path)
{
    file_status status;
    // A failed stat also gives false, with no lookup made.
    return stat(path, status) && numbers_files_per_mount(mount_type_of(status.device));
}

} // namespace nestwick::os
