#pragma once

#include "app/seams/AbstractSupportPackage.h"
#include "diagnostics/SupportCollector.h"
#include "diagnostics/SupportUpload.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kb {

class AppState;
class SerialQueue;

// The support package: collects the reports (SupportCollector) and then uploads the
// archive to the support service (SupportUpload) or saves it where the user chooses.
//
// Both flows start only from a state other than collecting or uploading, and set
// collecting at once. The models are read on the main thread when the flow starts; the
// package is written on a background queue. Upload: collecting → uploading →
// uploaded(id), or failed("No support server configured.") after collecting when no
// usable service address is configured, or failed(reason). Save: collecting (also
// while the location is chosen) → saved(path), idle when no location is chosen, or
// failed(reason); a file at the chosen path is replaced. When a flow ends, whatever its
// outcome, its private temporary folder and the archive in it are removed: a package
// leaves the machine only by the upload, and stays only as the copy the user chose.
//
// Main thread only. Destroying it waits for a collection under way and drops its
// outcome; an upload under way is abandoned; the files of either are removed.
class SupportPackage final : public AbstractSupportPackage {
    Q_OBJECT
public:
    static constexpr const char* kNoServerText = "No support server configured.";

    struct Options {
        SupportCollector::Options collector;
        // The service's base URL as configured (SupportServer::configuredText() by
        // default); empty: none.
        QString serverURL;
        // Asks where to save, offering the archive's file name; none when the user
        // cancels. Unset: saving ends as cancelled.
        std::function<std::optional<QString>(const QString& proposedFileName)> chooseSaveLocation;
        // How long the upload may go without a byte moving.
        int uploadTimeoutMilliseconds = SupportUpload::kTimeoutMilliseconds;
    };

    // The application's configuration, without a save dialog.
    explicit SupportPackage(QObject* parent = nullptr);
    SupportPackage(Options options, QObject* parent);
    ~SupportPackage() override;

    static Options defaultOptions();

    void collectAndUpload(const AppState& appState) override;
    void collectAndSave(const AppState& appState) override;

    // The archive of the last flow that packed one; removed once that flow has ended.
    const QString& archivePath() const { return archivePath_; }

private:
    enum class Flow { upload, save };
    void startFlow(const AppState& appState, Flow flow);
    void collected(Flow flow, const SupportCollector::Outcome& outcome);
    void upload();
    void save();
    void fail(const QString& reason);
    // Removes the flow's private folder and enters its last state.
    void end(State state);
    void removePackageFiles();

    Options options_;
    QString privateFolder_;
    QString archivePath_;
    std::unique_ptr<QNetworkAccessManager> network_;
    // Set when the package is destroyed: a collection that ends then removes its files.
    const std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace kb
