#pragma once

// Every wrapper over the POSIX calls the program relies on, each through the fault seam.
#include "os/data_copy.h"
#include "os/failure.h"
#include "os/fault_seam.h"
#include "os/files.h"
#include "os/mounts.h"
#include "os/processes.h"
#include "os/writers.h"
#include "os/xattrs.h"
