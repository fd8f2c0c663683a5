#include "os/data_copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace nestwick::os {

using detail::faulted;

namespace {

constexpr off_t small_file = 1 << 17;

// Copies [offset, end) of `in` to the same place in `out` by reads and writes through the
// program, handing each piece to `seen` when given. `reached` tells how far it got: short of
// `end` only when the input ended first.
bool copy_by_read_write(int in, int out, off_t offset, off_t end, off_t& reached, byte_sink* seen)
{
    // Kept from copy to copy: a buffer this size comes from the system and goes back to it
    // each time, which costs more than copying a small file.
    thread_local std::vector<char> buffer(1 << 17);
    while (offset < end) {
        const std::size_t want =
            std::min(buffer.size(), static_cast<std::size_t>(end - offset));
        const ssize_t got = read_at(in, buffer.data(), want, offset);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t put = faulted(op::write)
                                    ? -1
                                    : ::pwrite(out, buffer.data() + done,
                                               static_cast<std::size_t>(got) - done,
                                               offset + static_cast<off_t>(done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        if (seen)
            seen->take(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    reached = offset;
    return true;
}

// Hands `size` zeros to seen: a hole of the input, as a read gives it.
void take_zeros(byte_sink& seen, off_t size)
{
    static const std::vector<char> zeros(1 << 16, '\0');
    while (size > 0) {
        const std::size_t n = std::min(zeros.size(), static_cast<std::size_t>(size));
        seen.take(zeros.data(), n);
        size -= static_cast<off_t>(n);
    }
}

// Copies [offset, end) by copy_file_range while the kernel offers it between these two files;
// `offered` turns false, for the ranges after this one too, once it is refused. What is left
// goes by read and write.
bool copy_range(int in, int out, off_t offset, off_t end, bool& offered, off_t& reached)
{
    while (offered && offset < end) {
        loff_t in_offset = offset;
        loff_t out_offset = offset;
        const std::size_t want = std::min<std::size_t>(1 << 30, static_cast<std::size_t>(end - offset));
        const ssize_t copied = faulted(op::copy_range)
                                   ? -1
                                   : ::copy_file_range(in, &in_offset, out, &out_offset, want, 0);
        if (copied > 0) {
            offset += copied;
            continue;
        }
        // 0 is the end of the input, but some file systems also answer 0 for what they cannot
        // copy; a read settles which, rather than leaving zeros in the copy.
        if (copied == 0)
            break;
        if (errno == EINTR)
            continue;
        // Not offered between these files or file systems: go on with plain reads and writes.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            offered = false;
            break;
        }
        return false;
    }
    return copy_by_read_write(in, out, offset, end, reached, nullptr);
}

off_t walk_seek(int fd, off_t offset, int whence)
{
    if (faulted(op::seek_data))
        return -1;
    return ::lseek(fd, offset, whence);
}

// A hole at the end has no data to write: only the size makes it. The output was written up to
// its size, so most often nothing is left to do; where a hole remains and the file system sets
// no size (fusefat refuses every truncate), zeros are written instead.
bool extend_to(int out, off_t size)
{
    struct ::stat status;
    if (faulted(op::copy_size) || ::fstat(out, &status) != 0)
        return false;
    if (status.st_size >= size)
        return true;
    if (!faulted(op::truncate) && ::ftruncate(out, size) == 0)
        return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    const std::vector<char> zeros(1 << 16, 0);
    for (off_t at = status.st_size; at < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - at, zeros.size()));
        const ssize_t put = faulted(op::write) ? -1 : ::pwrite(out, zeros.data(), want, at);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += put;
    }
    return true;
}

} // namespace

ssize_t read_at(int fd, void* buffer, std::size_t size, off_t offset)
{
    for (;;) {
        if (faulted(op::read))
            return -1;
        const ssize_t got = ::pread(fd, buffer, size, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool read_all(int fd, std::string& text)
{
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t got = read_at(fd, buffer, sizeof buffer, offset);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

bool copy_data(int in, int out, byte_sink* seen, std::int64_t in_size)
{
    if (faulted(op::copy_data))
        return false;
    if (!seen && !faulted(op::reflink) && ::ioctl(out, FICLONE, in) == 0)
        return true;
    off_t size = static_cast<off_t>(in_size);
    if (in_size < 0) {
        struct ::stat st;
        if (faulted(op::copy_size) || ::fstat(in, &st) != 0)
            return false;
        size = st.st_size;
    }
    // A file that fits the buffer goes in one read and one write whatever holes it has: a
    // hole read as zeros is the same content, and so small a file saves nothing by its holes.
    if (seen && size <= small_file) {
        off_t reached = 0;
        return copy_by_read_write(in, out, 0, size, reached, seen);
    }
    bool offered = true;
    off_t offset = 0;
    while (offset < size) {
        off_t data = walk_seek(in, offset, SEEK_DATA);
        off_t hole = size;
        if (data < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole from here to the end
            // EINVAL: a kernel or file system without SEEK_DATA; all that is left counts as data.
            if (errno != EINVAL)
                return false;
            data = offset;
        } else {
            if (data >= size)
                break;
            hole = walk_seek(in, data, SEEK_HOLE);
            if (hole < 0) {
                if (errno != EINVAL)
                    return false;
                hole = size;
            }
            hole = std::min(hole, size);
        }
        if (seen)
            take_zeros(*seen, data - offset);
        off_t reached = data;
        const bool copied = seen ? copy_by_read_write(in, out, data, hole, reached, seen)
                                 : copy_range(in, out, data, hole, offered, reached);
        if (!copied)
            return false;
        if (reached < hole) {
            size = reached; // the input shrank meanwhile: the copy must not grow zeros
            offset = reached;
            break;
        }
        offset = hole;
    }
    if (seen && offset < size)
        take_zeros(*seen, size - offset);
    return extend_to(out, size);
}

} // namespace nestwick::os
