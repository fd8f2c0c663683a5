#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace nestwick::testing {

// The swap file's first block as Vim (and nano, for its lock) writes it: "b0", the process id at
// byte 24, lowest byte first, the host at byte 68.
inline std::string swap_block(std::int64_t pid, const std::string& host)
{
    std::string block(1024, '\0');
    block.replace(0, 9, "b0VIM 9.0");
    for (int i = 0; i < 4; ++i)
        block[24 + i] = static_cast<char>((pid >> (8 * i)) & 0xff);
    block.replace(68, host.size(), host);
    return block;
}

// The id of a process that has ended (and been reaped).
inline pid_t ended_process()
{
    pid_t child = 0;
    char program[] = "/bin/true";
    char* const args[] = {program, nullptr};
    EXPECT_EQ(::posix_spawn(&child, program, nullptr, nullptr, args, nullptr), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace nestwick::testing
