/*
 * Converts between text and numbers, formats text printf-style, finds the configuration folder and
 * routes exception reports. Each parser trims blanks, checks the text strictly and then converts
 * it, raising EConvertError that quotes the original text. FieldToInt turns that error into a
 * message in the user's words. ReportCurrentException calls the function that SetExceptionReport
 * stored atomically, or prints to standard error when none is set.
 */
#include "rtl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace rtl {
namespace {

std::string_view SkipLeadingBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Plain decimal notation only: no "inf", "nan" or hexadecimal forms, which
// strtod would otherwise take.
bool IsDecimalNumber(std::string_view s)
{
    // Grammar: an optional sign, then digits with an optional fraction, needing at least one digit
    // in all ("." fails, ".5" passes), then an optional exponent that needs at least one digit
    // ("1e" fails).
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) { ++i; ++digits; }
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i])) { ++i; ++expDigits; }
        if (expDigits == 0)
            return false;
    }
    // Any leftover character fails the check, for example the 'x' of "0x10" or the letters of
    // "inf".
    return i == s.size();
}

}  // namespace

int StrToInt(std::string_view text)
{
    std::string_view s = SkipLeadingBlanks(text);
    // from_chars rejects a leading '+', so one is stripped first.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // An empty text, an overflow such as "99999999999" and trailing characters such as "1 " or
    // "12a" all raise, and the message quotes the text with its blanks.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

int FieldToInt(std::string_view text, std::string_view field, std::string_view must)
{
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        // Digits that do not fit are a number, only too large.
        std::string_view s = SkipLeadingBlanks(text);
        if (!s.empty() && (s.front() == '+' || s.front() == '-'))
            s.remove_prefix(1);
        const bool digits = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(c); });
        std::string why = std::string(field) + ": «" + std::string(text) + "» — " +
                          (digits ? "слишком большое число" : "не целое число");
        // With an empty must, the "Нужно" sentence is left out.
        if (!must.empty())
            why += ". Нужно: " + std::string(must) + ".";
        throw EConvertError(why);
    }
}

double StrToFloat(std::string_view text)
{
    std::string_view s = SkipLeadingBlanks(text);
    // Unlike StrToInt, trailing blanks are also allowed here.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    if (!IsDecimalNumber(s))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    // strtod needs a null-terminated string, and a string_view does not promise one.
    std::string copy(s);
    errno = 0;
    const double value = std::strtod(copy.c_str(), nullptr);
    // Only overflow to infinity is refused ("1e999"); an underflow also sets ERANGE but returns a
    // tiny value, which is accepted.
    if (errno == ERANGE && std::isinf(value))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

std::string FloatToStr(double value)
{
    char buf[64];
    // %.15G keeps 15 significant digits, drops trailing zeros and switches to E notation for very
    // large or very small exponents.
    std::snprintf(buf, sizeof buf, "%.15G", value);
    return buf;
}

std::string UserConfigFolder()
{
    std::string folder;
    // An empty variable counts as unset.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.config";
    return folder.empty() ? folder : folder + "/lotvel";
}

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // A va_list can be walked only once, so the copy measures the length and the original writes
    // the text; the size plus one leaves room for the terminator. A negative n gives an empty
    // string.
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

namespace {

// Atomic so that installing a report and reading it from different threads do not race.
std::atomic<TExceptionReport> installedReport{nullptr};

}  // namespace

void PrintCurrentException()
{
    try {
        // Rethrows the exception being handled so it can be classified; EAbort must be caught
        // before std::exception, which it derives from.
        throw;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lotvel: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "lotvel: Unknown error\n");
    }
}

void ReportCurrentException()
{
    // Loaded once, so a concurrent reset cannot turn the pointer null between the check and the
    // call.
    if (const TExceptionReport report = installedReport.load())
        report();
    else
        PrintCurrentException();
}

void SetExceptionReport(TExceptionReport report)
{
    installedReport = report;
}

}  // namespace rtl
