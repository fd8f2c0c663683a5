#include "transfer/open_copies.h"

#include "os/files.h"
#include "os/writers.h"
#include "tray/tray_model.h"

namespace nestwick {

std::vector<std::string> copies_held_open(const tray_model& tray)
{
    std::vector<std::string> held;
    if (tray.TrayFolder().empty())
        return held;
    for (const tray_node& folder : tray.folders()) {
        for (const tray_node& file : folder.children()) {
            const std::string copy = tray.GetCopyPath(file);
            // The lease the look may take is given up with the descriptor.
            const os::unique_fd fd(os::open_read(copy));
            if (fd && os::writers_of(fd.get()) == os::writers::some)
                held.push_back(copy);
        }
    }
    return held;
}

} // namespace nestwick
