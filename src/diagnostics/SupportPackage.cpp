#include "diagnostics/SupportPackage.h"

#include "diagnostics/SupportReports.h"
#include "diagnostics/SupportServer.h"
#include "diagnostics/SupportSnapshot.h"
#include "diagnostics/SupportUpload.h"
#include "log/Log.h"
#include "platform/ApplicationInfo.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kb {
namespace {

using Kind = AbstractSupportPackage::State::Kind;

QString saveError(const QString& path, int code)
{
    return QStringLiteral("Cannot save the support package to %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(code)));
}

// Copies the archive to `target` through a new file beside it that then replaces
// whatever is at `target` (a file, or a link, which is replaced and not followed).
// The error text, or none.
std::optional<QString> copyArchive(const QString& archive, const QString& target)
{
    QFile source(archive);
    if (!source.open(QIODevice::ReadOnly))
        return saveError(target, ENOENT);
    const QFileInfo info(target);
    QByteArray temporary = QFile::encodeName(info.dir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0)
        return saveError(target, errno);
    int code = 0;
    while (!source.atEnd() && code == 0) {
        const QByteArray chunk = source.read(1 << 20);
        for (qsizetype done = 0; done < chunk.size() && code == 0;) {
            const ssize_t count = ::write(fd, chunk.constData() + done, std::size_t(chunk.size() - done));
            if (count < 0 && errno != EINTR)
                code = errno;
            else if (count > 0)
                done += count;
        }
    }
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temporary.constData());
        return saveError(target, code);
    }
    return std::nullopt;
}

} // namespace

SupportPackage::SupportPackage(QObject* parent)
    : SupportPackage(defaultOptions(), parent)
{
}

SupportPackage::SupportPackage(Options options, QObject* parent)
    : AbstractSupportPackage(parent)
    , options_(std::move(options))
    , network_(std::make_unique<QNetworkAccessManager>())
    , queue_(std::make_unique<SerialQueue>("supportpackage", SerialQueue::Priority::utility))
{
}

SupportPackage::~SupportPackage()
{
    closing_->store(true);
    queue_.reset();
    network_.reset();
    removePackageFiles();
}

SupportPackage::Options SupportPackage::defaultOptions()
{
    Options options;
    options.serverURL = SupportServer::configuredText();
    return options;
}

void SupportPackage::collectAndUpload(const AppState& appState)
{
    startFlow(appState, Flow::upload);
}

void SupportPackage::collectAndSave(const AppState& appState)
{
    startFlow(appState, Flow::save);
}

void SupportPackage::startFlow(const AppState& appState, Flow flow)
{
    if (state().kind == Kind::collecting || state().kind == Kind::uploading)
        return;
    setState({Kind::collecting, {}});
    removePackageFiles();
    archivePath_.clear();
    qCInfo(Log::app, "Supportpakke samles");
    queue_->async([this, snapshot = SupportSnapshot::take(appState), options = options_.collector, flow,
                   closing = closing_] {
        auto outcome = SupportCollector::collect(snapshot, options);
        if (closing->load()) {
            if (!outcome.privateFolder.isEmpty())
                QDir(outcome.privateFolder).removeRecursively();
            return;
        }
        runOnThreadOf(this, [this, flow, outcome = std::move(outcome)] { collected(flow, outcome); });
    });
}

void SupportPackage::removePackageFiles()
{
    if (!privateFolder_.isEmpty())
        QDir(privateFolder_).removeRecursively();
    privateFolder_.clear();
}

void SupportPackage::end(State state)
{
    removePackageFiles();
    setState(std::move(state));
}

void SupportPackage::collected(Flow flow, const SupportCollector::Outcome& outcome)
{
    privateFolder_ = outcome.privateFolder;
    if (outcome.error) {
        fail(outcome.error->description());
        return;
    }
    archivePath_ = outcome.archivePath;
    qCInfo(Log::app, "Supportpakke pakket: %s", qUtf8Printable(archivePath_));
    if (flow == Flow::upload)
        upload();
    else
        save();
}

void SupportPackage::upload()
{
    const auto base = SupportServer::baseURL(options_.serverURL);
    if (!base) {
        fail(QString::fromLatin1(kNoServerText));
        return;
    }
    setState({Kind::uploading, {}});
    const SupportUpload::Headers headers{
        QStringLiteral("%1 (%2)").arg(ApplicationInfo::shortVersion(), ApplicationInfo::buildVersion()),
        SystemFacts::readOSText()};
    SupportUpload::start(*network_, *base, archivePath_, headers, options_.uploadTimeoutMilliseconds, this,
                         [this](const SupportUpload::Outcome& outcome) {
                             if (outcome.error) {
                                 fail(outcome.error->description());
                                 return;
                             }
                             qCInfo(Log::app, "Supportpakke sendt, support-id %s", qUtf8Printable(outcome.id));
                             end({Kind::uploaded, outcome.id});
                         });
}

void SupportPackage::save()
{
    const QString proposed = QFileInfo(archivePath_).fileName();
    const auto target = options_.chooseSaveLocation ? options_.chooseSaveLocation(proposed) : std::nullopt;
    if (!target || target->isEmpty()) {
        end({Kind::idle, {}});
        return;
    }
    if (const auto failure = copyArchive(archivePath_, *target)) {
        fail(*failure);
        return;
    }
    qCInfo(Log::app, "Supportpakke gemt: %s", qUtf8Printable(*target));
    end({Kind::saved, *target});
}

void SupportPackage::fail(const QString& reason)
{
    qCWarning(Log::app, "Supportpakke fejlede: %s", qUtf8Printable(reason));
    end({Kind::failed, reason});
}

} // namespace kb
