/*
 * Picks out audio files by asking the MIME database, both for checking paths and for building the
 * chooser's filter. The two list functions keep the input's order and duplicates and leave the
 * decision to isAudioFile.
 */
#include "ui/audio/SoundFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace kb::SoundFiles {

bool isAudioFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return false;
    // Goes by the file name alone and reads no content, so a text file named "a.wav" passes.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QLatin1String("audio/"));
}

QStringList audioFilesOf(const QList<QUrl>& urls)
{
    QStringList kept;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && isAudioFile(url.toLocalFile()))
            kept.append(url.toLocalFile());
    return kept;
}

QStringList audioFilesOf(const QStringList& paths)
{
    QStringList kept;
    for (const QString& path : paths)
        if (isAudioFile(path))
            kept.append(path);
    return kept;
}

QStringList nameFilters()
{
    QStringList patterns;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QLatin1String("audio/")))
            patterns.append(type.globPatterns());
    // Different types can share a pattern, and `unique` drops only neighbouring duplicates, so the
    // sort has to come first.
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    return {QCoreApplication::translate("SoundFiles", "Audio files (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

} // namespace kb::SoundFiles
