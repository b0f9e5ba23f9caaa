#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>

namespace kb::test {

// Puts a locale with a decimal comma in force for LC_NUMERIC while it lives, compiled on
// the spot with localedef into a folder of its own (LOCPATH), so the test does not depend
// on the locales installed on the machine. active() is false when it could not be made.
class ScopedNumericLocale {
public:
    // `language`: a glibc locale source such as "da_DK".
    explicit ScopedNumericLocale(const char* language);
    ~ScopedNumericLocale();
    ScopedNumericLocale(const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

    bool active() const { return active_; }
    // LOCPATH and the locale's name, for a child process's environment.
    QString localePath() const { return dir_.path(); }
    QString name() const { return name_; }

private:
    QTemporaryDir dir_;
    QString name_;
    std::string previous_;
    std::string previousLocPath_;
    bool hadLocPath_ = false;
    bool active_ = false;
};

} // namespace kb::test
