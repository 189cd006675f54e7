// Runtime basics shared by every unit: the base exception with a message,
// the silent abort, and the text/number conversions the forms use.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace rtl {

// Base of every exception the program raises with a message of its own.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent abort: ends a handler without a message; the error report
// swallows it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// A text that does not read as a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal integer, optional sign, leading blanks allowed; anything else
// raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);

// The integer a user typed into a box: as StrToInt, but a text that is no
// integer (or lies outside int) raises EConvertError in the user's words,
// naming the box and what it must hold:
// "Масштаб: «abc» — не целое число. Нужно: знаменатель масштаба (2000 — это 1:2000)."
int FieldToInt(std::string_view text, std::string_view field, std::string_view must);

// Decimal number with a point as separator, leading and trailing blanks
// allowed; raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);

// General format with 15 significant digits, trailing zeros dropped.
std::string FloatToStr(double value);

// The program's folder in the user's configuration: lotvel in
// $XDG_CONFIG_HOME, else in ~/.config; empty when neither is known. The COM
// links (ports/comN) and the settings kept between runs (lotvel.conf) live
// there.
std::string UserConfigFolder();

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The application's standard report of the exception being handled; call
// only inside a catch block, and only on the GUI thread once a GUI report is
// installed. The silent abort is swallowed. Parts that must not depend on
// the GUI (the serial port) report through here; the GUI application
// installs its message box (rtl::Application), and until then, or in a
// program without one, the message goes to standard error.
void ReportCurrentException();
// The report on standard error alone; safe on any thread.
void PrintCurrentException();
using TExceptionReport = void (*)();
// Installs the report; nullptr restores the one on standard error.
void SetExceptionReport(TExceptionReport report);

}  // namespace rtl
