#pragma once

#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace nestwick {

// The order in which the tray shows sibling texts: the user locale's collation, letters first
// without regard to case, and lower case before upper case where that alone tells two texts
// apart (alpha, Beta, gamma; a before A). Texts are UTF-8; ill-formed bytes compare as U+FFFD.
class text_order {
public:
    // The collation of the user's locale, taken from LC_ALL, LC_COLLATE or LANG as the C
    // library would; "C", "POSIX" and an unset locale give the root collation.
    text_order();
    // The collation of an ICU locale id ("ja_JP", "en_US", "" for the root). Throws
    // std::runtime_error when ICU cannot open any collator for it.
    explicit text_order(const std::string& locale);
    ~text_order();
    text_order(text_order&&) noexcept;
    text_order& operator=(text_order&&) noexcept;

    // Negative, zero or positive as a sorts before, with or after b.
    int compare(std::string_view a, std::string_view b) const;
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

    // The locale id the collator was opened for.
    const std::string& locale() const noexcept { return locale_; }

    // The locale id the environment names for collation ("" for the root).
    static std::string environment_locale();

private:
    struct closer {
        void operator()(UCollator* collator) const noexcept;
    };
    std::string locale_;
    std::unique_ptr<UCollator, closer> collator_;
};

} // namespace nestwick
