#pragma once

#include <string>

namespace nestwick {

class sync_record;

// The text of the sync record's state file: the whole record written out, and read back into
// an empty record. A line that is damaged takes only its own entries with it; a file of another
// kind or version leaves the record empty, so that nothing in it is trusted.
class record_format {
public:
    static std::string write(const sync_record& record);
    static void read(sync_record& record, const std::string& text);

private:
    class parser;
};

} // namespace nestwick
