#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/fault_seam.h"

namespace nestwick::os {

// What a copy that reads through the program hands each piece of content to, in order from
// the start of the file: a hole is handed over as the zeros it reads as.
class byte_sink {
public:
    virtual ~byte_sink() = default;
    virtual void take(const char* data, std::size_t size) = 0;
};

// Copies the whole content of the regular file `in` onto the empty regular file `out`:
// a reflink where the file system offers one; else the data ranges alone (SEEK_DATA and
// SEEK_HOLE; the whole file where those are not offered) by copy_file_range, else by read and
// write, and the size is set last, so that holes stay holes. The copy is of the size `in` had
// when it began; should `in` shrink meanwhile, the copy ends where its data ended.
//
// With `seen`, every byte passes through the program (read and write, no reflink and no
// copy_file_range) and `seen` takes the content as it was written: what it learns costs no
// read of its own. A file of up to 128 KiB then goes in one read and one write, a hole in it as
// the zeros it reads as.
// in_size: the size of `in` where the caller has just looked at it; -1: looked at here.
bool copy_data(int in, int out, byte_sink* seen = nullptr, std::int64_t in_size = -1);

// pread through the fault seam (op::read), resumed after an interruption: the bytes read, 0 at
// the end of the file, -1 with errno.
ssize_t read_at(int fd, void* buffer, std::size_t size, off_t offset);

// Appends everything from `fd`'s start to its end to `text`, each read through the fault seam:
// false with errno when a read fails (what came before stays in `text`).
bool read_all(int fd, std::string& text);

} // namespace nestwick::os
