#pragma once

#include <clocale>
#include <string>

namespace vt::test
{

/** Switches the C library's LC_NUMERIC (what strtod, atof and printf follow) to a
    comma-decimal locale for its lifetime, as a Linux host that calls setlocale from a German
    or French environment leaves it, and restores the previous locale when it goes. The C++
    global locale is left alone: setlocale does not change it either. name() is empty when no
    comma-decimal locale is installed (scripts/install-deps --test generates de_DE.UTF-8). */
class ScopedCommaDecimalLocale
{
public:
    ScopedCommaDecimalLocale()
        : previous (std::setlocale (LC_ALL, nullptr))
    {
        for (const auto* candidate : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8" })
        {
            if (std::setlocale (LC_NUMERIC, candidate) != nullptr
                && std::string (std::localeconv()->decimal_point) == ",")
            {
                chosen = candidate;
                return;
            }
        }

        std::setlocale (LC_ALL, previous.c_str());
    }

    ~ScopedCommaDecimalLocale()
    {
        std::setlocale (LC_ALL, previous.c_str());
    }

    /** The locale in force, or empty if none could be set. */
    const std::string& name() const noexcept { return chosen; }

    ScopedCommaDecimalLocale (const ScopedCommaDecimalLocale&) = delete;
    ScopedCommaDecimalLocale& operator= (const ScopedCommaDecimalLocale&) = delete;

private:
    std::string previous;   // every category of the C locale, as setlocale names them
    std::string chosen;
};

} // namespace vt::test
