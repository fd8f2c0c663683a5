/*
 * Hashes content with streaming XXH3-128 and turns the result into text and back. The print_of
 * that takes a path opens and checks the file, then hands the descriptor to the other, which feeds
 * a print_builder in chunks until end of file. Each builder owns one hash state until its
 * destructor.
 */
#include "paths/content_print.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <new>
#include <vector>

namespace nestwick {

std::string content_print::hex() const
{
    char text[33];
    // Zero padding keeps each half at 16 digits: a low of 10 becomes fifteen zeros and an a.
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return std::string(text, 32);
}

std::optional<content_print> content_print::from_hex(std::string_view text)
{
    if (text.size() != 32)
        return std::nullopt;
    content_print p;
    for (auto [part, value] : {std::pair{text.substr(0, 16), &p.high}, {text.substr(16), &p.low}}) {
        // from_chars would also take upper-case digits; refusing them leaves each print one
        // spelling, the one hex() writes.
        for (const char c : part)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return std::nullopt;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), *value, 16);
        if (error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
    }
    return p;
}

print_builder::print_builder() : state_(XXH3_createState())
{
    if (!state_)
        throw std::bad_alloc();
    XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

print_builder::~print_builder() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

void print_builder::take(const char* data, std::size_t size)
{
    XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, size);
}

content_print print_builder::print() const
{
    // The digest leaves the state unchanged, so take() may go on afterwards.
    const XXH128_hash_t h = XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_));
    return {h.high64, h.low64};
}

const content_print& print_of_nothing()
{
    static const content_print nothing = print_builder().print();
    return nothing;
}

bool print_of(int fd, content_print& out)
{
    print_builder builder;
    std::vector<char> buffer(1 << 17);
    off_t offset = 0;
    for (;;) {
        // A short read does not end the loop: the offset advances by what came, and only 0 means
        // the end.
        const ssize_t got = os::read_at(fd, buffer.data(), buffer.size(), offset);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        builder.take(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    out = builder.print();
    return true;
}

bool print_of(const std::string& path, content_print& out, os::file_status* status)
{
    os::unique_fd fd(os::open_read(path));
    if (!fd)
        return false;
    // Asked of the descriptor, so the type check and status concern the file being hashed even if
    // the path is renamed meanwhile.
    os::file_status seen;
    if (!os::fstat(fd.get(), seen))
        return false;
    if (seen.type != os::file_type::regular) {
        errno = seen.type == os::file_type::directory ? EISDIR : EINVAL;
        return false;
    }
    if (!print_of(fd.get(), out))
        return false;
    if (status)
        *status = seen;
    return true;
}

} // namespace nestwick
