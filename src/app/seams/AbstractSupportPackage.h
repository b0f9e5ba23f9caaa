#pragma once

#include <QObject>
#include <QString>

namespace kb {

class AppState;

// What the application state owns of the support package: one object whose state the
// support settings and the launch automation follow. Collecting, uploading and saving
// live with the diagnostics, above the application core; the application is composed
// with one through AppServices.
//
// Main thread only. The state notifies only when it changes.
class AbstractSupportPackage : public QObject {
    Q_OBJECT

public:
    // The flow's state; `detail` carries the support ID (uploaded), the saved file's path
    // (saved) or the error's description (failed), and is empty otherwise.
    struct State {
        enum class Kind { idle, collecting, uploading, uploaded, saved, failed };
        Kind kind = Kind::idle;
        QString detail;
        bool operator==(const State&) const = default;
    };

    explicit AbstractSupportPackage(QObject* parent = nullptr);
    ~AbstractSupportPackage() override;

    const State& state() const { return state_; }

    // Collects the package from `appState` and uploads it, or saves it where the user
    // chooses. Each does nothing while collecting or uploading; progress and outcome
    // arrive in state().
    virtual void collectAndUpload(const AppState& appState) = 0;
    virtual void collectAndSave(const AppState& appState) = 0;

signals:
    void stateChanged();

protected:
    void setState(State state);

private:
    State state_;
};

} // namespace kb
