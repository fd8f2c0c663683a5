#pragma once

#include <functional>
#include <string>

#include "commands/opener.h"

class QUrl;

namespace nestwick {

// Opens files and folders through the desktop (QDesktopServices), or through the function a
// test gives; starts the user's own programs detached (QProcess).
class qt_opener : public opener {
public:
    using url_opener = std::function<bool(const QUrl&)>;

    qt_opener();
    void use(url_opener open) { open_ = std::move(open); }
    bool open(const std::string& path) override;
    bool run(const std::vector<std::string>& argv) override;

private:
    url_opener open_;
};

} // namespace nestwick
