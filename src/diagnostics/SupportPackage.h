#pragma once

#include "app/AbstractSupportPackage.h"
#include "diagnostics/SupportCollector.h"

#include <QString>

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
// failed(reason); a file at the chosen path is replaced. Each flow's archive stays in
// its private temporary folder until the next flow starts.
//
// Main thread only. Destroying it waits for a collection under way and drops its
// outcome; an upload under way is abandoned.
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
    };

    // The application's configuration, without a save dialog.
    explicit SupportPackage(QObject* parent = nullptr);
    SupportPackage(Options options, QObject* parent);
    ~SupportPackage() override;

    static Options defaultOptions();

    void collectAndUpload(const AppState& appState) override;
    void collectAndSave(const AppState& appState) override;

    // The archive of the last flow that packed one.
    const QString& archivePath() const { return archivePath_; }

private:
    enum class Flow { upload, save };
    void startFlow(const AppState& appState, Flow flow);
    void collected(Flow flow, const SupportCollector::Outcome& outcome);
    void upload();
    void save();
    void fail(const QString& reason);
    void removePreviousPackage();

    Options options_;
    QString privateFolder_;
    QString archivePath_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace kb
