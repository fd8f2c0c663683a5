#pragma once

#include "os/fault_seam.h"

namespace nestwick::os {

// Copies the whole content of the regular file `in` onto the empty regular file `out`:
// a reflink where the file system offers one; else the data ranges alone (SEEK_DATA and
// SEEK_HOLE; the whole file where those are not offered) by copy_file_range, else by read and
// write, and the size is set last, so that holes stay holes. The copy is of the size `in` had
// when it began; should `in` shrink meanwhile, the copy ends where its data ended.
bool copy_data(int in, int out);

} // namespace nestwick::os
