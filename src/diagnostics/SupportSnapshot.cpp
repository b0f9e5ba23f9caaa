#include "diagnostics/SupportSnapshot.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/video/VideoSource.h"
#include "platform/ApplicationInfo.h"
#include "platform/UserDefaults.h"
#include "project/NLEProjectExporter.h"
#include "recording/SessionLayout.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

// A value as one line of text: texts as they are, other values in their JSON form,
// binary data by its size; line breaks and other control characters written as escapes
// so every setting stays on its line.
QString valueText(const nlohmann::json& value)
{
    QString text;
    if (value.is_string())
        text = QString::fromStdString(value.get<std::string>());
    else if (value.is_object() && value.size() == 1 && value.contains("$data") && value["$data"].is_string())
        text = QStringLiteral("<%1 bytes of data>").arg(QByteArray::fromBase64(QByteArray::fromStdString(value["$data"].get<std::string>())).size());
    else
        text = QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            line += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            line += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            line += QLatin1String("\\t");
        else if (c.category() == QChar::Other_Control)
            line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

void collectTexts(const nlohmann::json& value, QStringList& out)
{
    if (value.is_string())
        out << QString::fromStdString(value.get<std::string>());
    else if (value.is_array() || value.is_object())
        for (const auto& element : value)
            collectTexts(element, out);
}

// The texts held under keys that name a secret, at any depth of `value`; all of them
// when `value` itself is held under such a key.
void collectSecrets(const nlohmann::json& value, bool underSecretKey, QStringList& out)
{
    if (underSecretKey) {
        collectTexts(value, out);
    } else if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member)
            collectSecrets(member.value(), SupportRedaction::namesSecret(QString::fromStdString(member.key())), out);
    } else if (value.is_array()) {
        for (const auto& element : value)
            collectSecrets(element, false, out);
    }
}

// `value` with the mark in place of whatever a key that names a secret holds, at any
// depth: values cut for "settings.txt" never show part of one.
nlohmann::json withoutSecretMembers(nlohmann::json value)
{
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member)
            member.value() = SupportRedaction::namesSecret(QString::fromStdString(member.key()))
                                 ? nlohmann::json(SupportRedaction::kMark)
                                 : withoutSecretMembers(std::move(member.value()));
    } else if (value.is_array()) {
        for (auto& element : value)
            element = withoutSecretMembers(std::move(element));
    }
    return value;
}

// The secrets, each also in the forms the recorder gives a name in its folder and file
// names: a session named after a secret puts "acct-KEY-7Z" into its folder's name, the
// log and the record, and "acct.KEY.7Z (Premiere).xml" into its project files' names.
QStringList withNameForms(const QStringList& secrets)
{
    static const QString unnamed = SessionLayout::sanitize({});
    QStringList all = secrets;
    for (const QString& secret : secrets) {
        if (secret.isEmpty())
            continue;
        if (const QString folderForm = SessionLayout::sanitize(secret); folderForm != unnamed)
            all << folderForm;
        all << QString::fromStdString(NLEProjectExporter::sanitizeFileName(secret.toStdString()));
    }
    return all;
}

QString storageFolderOf(const QString& storagePath)
{
    QString path = storagePath;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    return QDir::cleanPath(path);
}

std::vector<SupportSnapshot::Screen> screensNow()
{
    std::vector<SupportSnapshot::Screen> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return out;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect frame = screen->geometry();
        out.push_back({frame.width(), frame.height(), int(std::trunc(screen->devicePixelRatio()))});
    }
    return out;
}

} // namespace

std::vector<std::pair<QString, QString>> SupportSnapshot::settingsOf(const UserDefaults& store)
{
    std::vector<std::pair<QString, QString>> lines;
    for (const QString& key : store.keys()) {
        if (SupportRedaction::isFilteredKey(key))
            continue;
        const auto value = store.value(key);
        lines.emplace_back(key, value ? valueText(withoutSecretMembers(*value)).left(kMaxSettingCharacters) : QString());
    }
    // UTF-8 byte order is code point order.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first.toUtf8() < b.first.toUtf8(); });
    return lines;
}

QStringList SupportSnapshot::secretsOf(const UserDefaults& store)
{
    QStringList secrets;
    QStringList texts;
    for (const QString& key : store.keys()) {
        if (const auto value = store.value(key)) {
            collectSecrets(*value, SupportRedaction::namesSecret(key), secrets);
            collectTexts(*value, texts);
        }
    }
    for (const QString& text : texts)
        secrets << SupportRedaction::urlPasswords(text);
    return withNameForms(secrets);
}

SupportSnapshot SupportSnapshot::take(const AppState& state)
{
    SupportSnapshot snapshot;
    snapshot.takenAt = QDateTime::currentDateTimeUtc();
    snapshot.appVersion = ApplicationInfo::shortVersion();
    snapshot.appBuild = ApplicationInfo::buildVersion();
    for (const auto& managed : state.sources())
        snapshot.sources.push_back({managed->name(), rawValue(managed->source()->kind()), managed->formatInfo()});
    snapshot.deckLinkStatus = state.deckLinkManager().statusDescription();
    snapshot.ndiStatus = state.ndiFinder().statusDescription();
    const AudioCaptureEngine& engine = state.audioEngine();
    snapshot.sampleRate = engine.sampleRate();
    snapshot.inputChannelCount = engine.inputChannelCount();
    for (const auto& device : engine.availableDevices())
        snapshot.devices.push_back({device.name, device.uid});
    for (const auto& track : engine.tracks()) {
        const auto& input = track->input();
        snapshot.tracks.push_back({track->name(), input ? std::optional(input->deviceUID) : std::nullopt,
                                   input ? input->channel : 0, track->isArmed()});
    }
    snapshot.screens = screensNow();
    snapshot.settings = settingsOf(state.defaults());
    snapshot.storageFolder = storageFolderOf(state.settings().storagePath());
    QStringList secrets = secretsOf(state.defaults());
    secrets << state.settings().controlAPIToken();
    snapshot.redaction = SupportRedaction(secrets);
    return snapshot;
}

} // namespace kb
