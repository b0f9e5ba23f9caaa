/*
 * Compiles a locale into a temporary folder and switches LC_NUMERIC to it, then restores both
 * process-wide settings on destruction. Any failed step leaves active() false.
 */
#include "LocaleSupport.h"

#include <QProcess>

#include <clocale>
#include <cstdlib>

namespace kb::test {

ScopedNumericLocale::ScopedNumericLocale(const char* language)
    : name_(QString::fromLatin1(language) + QStringLiteral(".UTF-8"))
{
    // Saved before the first early return, because the destructor restores in every case. Copied,
    // since later setlocale() calls may overwrite the returned string.
    if (const char* current = std::setlocale(LC_NUMERIC, nullptr))
        previous_ = current;
    if (const char* locPath = std::getenv("LOCPATH")) {
        hadLocPath_ = true;
        previousLocPath_ = locPath;
    }
    if (!dir_.isValid())
        return;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QString::fromLatin1(language), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                     dir_.filePath(name_)});
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit ||
        localedef.exitCode() > 1) // 1: made, with warnings
        return;
    ::setenv("LOCPATH", dir_.path().toLocal8Bit().constData(), 1);
    // Needs LOCPATH set first, or the new locale would not be found.
    active_ = std::setlocale(LC_NUMERIC, name_.toLatin1().constData()) != nullptr;
}

ScopedNumericLocale::~ScopedNumericLocale()
{
    std::setlocale(LC_NUMERIC, previous_.empty() ? "C" : previous_.c_str());
    if (hadLocPath_)
        ::setenv("LOCPATH", previousLocPath_.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

} // namespace kb::test
