#pragma once

#include <string>

namespace nestwick {

// The user's autostart entry for the program (the freedesktop autostart convention): a
// desktop entry named nestwick.desktop in the autostart folder of the user's configuration
// folder, which the session starts at login. Whether the program starts at login is what that
// file says, never a setting of the program's own.
//
// An entry the user edited is the user's: it is never rewritten whole. Turning it on only
// takes away what switches it off (Hidden=true, X-GNOME-Autostart-enabled=false); turning it
// off removes the file when it is the one the program wrote, and otherwise marks it
// Hidden=true, so that the user's lines are there when it is turned on again.
class autostart_entry {
public:
    autostart_entry(std::string path, std::string program);

    // For this user and this program: $XDG_CONFIG_HOME (or $HOME/.config)/autostart; the
    // program's path from /proc/self/exe. Throws path_error when neither names a
    // configuration folder or the program's path cannot be read.
    static autostart_entry of_this_program();

    const std::string& path() const noexcept { return path_; }

    // Whether the session starts the program at login: the file is there and not switched off.
    bool enabled() const;

    // Turns it on or off. False with the text that tells the user what failed, naming the
    // path and the system's reason.
    bool set(bool on, std::string& failure) const;

    // The entry the program writes.
    std::string text() const;
    // program as the Exec key's value holds it: quoted where the desktop-entry rules ask for
    // it, and with the string escapes of a key's value.
    static std::string exec_value(const std::string& program);

private:
    bool write(const std::string& content, std::string& failure) const;

    std::string path_;
    std::string program_;
};

} // namespace nestwick
