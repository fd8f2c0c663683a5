#pragma once

#include <stdexcept>
#include <string>

namespace nestwick {

// An error reported by the operating system.
class os_error : public std::runtime_error {
public:
    explicit os_error(const std::string& message);
    ~os_error() override;
};

// A failed system call: its errno value and the system's own text for it, in the user's
// language, taken unchanged. A value to be shown, not thrown, except where a caller says so.
class posix_error : public os_error {
public:
    explicit posix_error(int code);

    int code() const noexcept { return code_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    int code_;
    std::string text_;
};

// The error of the call that failed last on this thread.
posix_error last_error();

// How a failed system call about a path is told: the program's line for it (message id, the
// path in 「」 in place of its "%s"), then the system's text for code on a line of its own.
std::string error_text(int id, const std::string& path, int code);

// A failed system call about a path, thrown where the one who catches it cannot know the
// path: what() is the whole error_text, code() and text() are the system's as ever.
class path_error : public posix_error {
public:
    path_error(int id, const std::string& path, int code);

    const std::string& path() const noexcept { return path_; }
    const char* what() const noexcept override { return told_.c_str(); }

private:
    std::string path_;
    std::string told_;
};

} // namespace nestwick
