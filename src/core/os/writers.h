#pragma once

#include "os/fault_seam.h"

namespace nestwick::os {

// ----- Writers of an open file -------------------------------------------------------------

enum class writers { none, some, unknown };

// Whether any process has the file of `fd` (opened by open_read) open for writing.
// First by a read lease (F_SETLEASE), which the kernel grants only while nobody, this process
// included, has the file open for writing or mapped shared and writable: else some. Once
// granted the answer is none and the lease is HELD: another open for writing waits until
// release_lease or the close of `fd`, or until the kernel breaks the lease after
// /proc/sys/fs/lease-break-time seconds (45 by default). A break sends this process no signal.
// Where no lease can be had (EINVAL: network and FUSE file systems, leases turned off; EACCES:
// another user's file without CAP_LEASE; ENOLCK), /proc is looked through instead: the open
// fds (all but `fd` itself) and shared writable mappings of every process this user can see.
// That answer holds no lease: it is only true of the moment. unknown, with errno set: /proc
// could not be read, or not all of what this user can see in it.
// leased, when given, tells whether the answer none came with a lease held.
writers writers_of(int fd, bool* leased = nullptr);
// After writers_of answered none: whether a process has come since to write the file. Where
// writers_of took a lease (leased), the lease alone answers (F_GETLEASE) and stays held: a
// process waiting to open the file for writing has started its break, or the kernel has broken
// it (some; the waiting writer is held off until the lease goes). Else writers_of looks again.
writers writers_since(int fd, bool leased);
// Gives up the lease writers_of took on `fd`: false with EAGAIN where `fd` holds none (the
// answer came from the scan, or the kernel has broken the lease since).
bool release_lease(int fd);

} // namespace nestwick::os
