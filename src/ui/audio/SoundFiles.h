#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace kb {

// Which files the sound list hands to the soundboard: local regular files whose type by
// file name is audio ("audio/…" in the shared MIME database). A web address, a folder, a
// file that does not exist or one named as text never reaches the decoder. Main thread
// or any thread (the MIME database is thread-safe).
namespace SoundFiles {

bool isAudioFile(const QString& path);
// The local audio files among `urls`, in order.
QStringList audioFilesOf(const QList<QUrl>& urls);
// The same for chosen paths.
QStringList audioFilesOf(const QStringList& paths);
// The chooser's filter: "Audio files (*.wav *.mp3 …)" over every audio suffix known; the
// chooser shows it by its name, "Audio files".
QStringList nameFilters();

} // namespace SoundFiles
} // namespace kb
