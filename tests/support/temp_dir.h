#pragma once

#include <string>
#include <vector>

namespace nestwick::testing {

// A fresh folder under the system's temporary folder, removed with everything in it
// (read-only files included) when the object goes.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Small file helpers for fixtures; each throws std::runtime_error on failure.
void write_file(const std::string& path, const std::string& content);
// The names in a folder, sorted; throws when the folder cannot be listed.
std::vector<std::string> folder_names(const std::string& folder);
std::string read_file(const std::string& path);

} // namespace nestwick::testing
