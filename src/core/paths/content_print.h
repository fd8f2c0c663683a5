#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/os.h"

namespace nestwick {

// A 128-bit fingerprint of a file's whole content (XXH3-128). Two files with the same print
// hold the same bytes: what it guards against is accident, never an adversary.
struct content_print {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend bool operator==(const content_print&, const content_print&) = default;

    // 32 lower-case hex digits.
    std::string hex() const;
    // The print 32 hex digits give; none for any other text.
    static std::optional<content_print> from_hex(std::string_view text);
};

// Takes the content of a file piece by piece, as a copy passes it through, and gives its print.
class print_builder final : public os::byte_sink {
public:
    print_builder();
    ~print_builder() override;
    print_builder(const print_builder&) = delete;
    print_builder& operator=(const print_builder&) = delete;

    void take(const char* data, std::size_t size) override;
    // The print of everything taken so far.
    content_print print() const;

private:
    void* state_; // XXH3_state_t, kept out of this header
};

// The print of no bytes at all: what an empty file holds.
const content_print& print_of_nothing();

// The print of the whole content of the open regular file fd, read from its start; false with
// errno when it could not be read.
bool print_of(int fd, content_print& out);
// The same for the file at path (a symbolic link is followed). `status`, when given, receives
// the status of the file that was read, taken on the open file.
bool print_of(const std::string& path, content_print& out, os::file_status* status = nullptr);

} // namespace nestwick
