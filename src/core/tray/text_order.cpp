#include "tray/text_order.h"

#include <cstdlib>
#include <stdexcept>

#include <unicode/ucol.h>

namespace nestwick {

void text_order::closer::operator()(UCollator* collator) const noexcept
{
    ucol_close(collator);
}

std::string text_order::environment_locale()
{
    // The precedence the C library gives these variables for LC_COLLATE.
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* candidate = std::getenv(name);
        if (candidate && *candidate) {
            value = candidate;
            break;
        }
    }
    if (!value)
        return std::string();
    std::string locale(value);
    // "ja_JP.UTF-8@modifier": ICU wants the language and region only.
    const std::size_t end = locale.find_first_of(".@");
    if (end != std::string::npos)
        locale.erase(end);
    if (locale == "C" || locale == "POSIX")
        return std::string();
    return locale;
}

text_order::text_order() : text_order(environment_locale()) {}

text_order::text_order(const std::string& locale) : locale_(locale)
{
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(ucol_open(locale_.c_str(), &status));
    if (U_FAILURE(status) || !collator_)
        throw std::runtime_error(std::string("cannot open a collator for \"") + locale_ +
                                 "\": " + u_errorName(status));
    // Some locales (Danish, for one) put upper case first by default; the tray does not.
    ucol_setStrength(collator_.get(), UCOL_TERTIARY);
    ucol_setAttribute(collator_.get(), UCOL_CASE_FIRST, UCOL_LOWER_FIRST, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("cannot set the case order for \"") + locale_ +
                                 "\": " + u_errorName(status));
}

text_order::~text_order() = default;
text_order::text_order(text_order&&) noexcept = default;
text_order& text_order::operator=(text_order&&) noexcept = default;

int text_order::compare(std::string_view a, std::string_view b) const
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(collator_.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) {
        // Only a length beyond int32_t gets here; byte order still gives a total order.
        return a.compare(b);
    }
    return static_cast<int>(result);
}

} // namespace nestwick
