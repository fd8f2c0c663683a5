/*
 * Writes one file back as a batch of one, staged and then committed.
 */
#include "transfer/write_back.h"

#include "transfer/write_back_batch.h"

namespace nestwick {

write_back_result write_back_file(const std::string& sub_folder, const std::string& source)
{
    write_back_batch batch;
    const write_back_result result = batch.stage(sub_folder, source);
    // Here written means only staged; the batch's destructor preserves errno for the caller.
    if (result != write_back_result::written)
        return result;
    return batch.commit() ? write_back_result::written : write_back_result::failed;
}

} // namespace nestwick
