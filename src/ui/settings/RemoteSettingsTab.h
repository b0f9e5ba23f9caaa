#pragma once

#include "ui/kit/UiServices.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kb {

class AbstractControlServer;
class AppState;

// The Remote tab of the settings window: "Control API" (on/off, the port with "Apply",
// and while on the server's status), "Network access" (other devices allowed, and while
// they are the token with "Copy" and "New token") and "Documentation".
//
// The tab only writes the control settings; the server follows them itself (on/off
// starts or stops it, a new port, network choice or token restarts it while it is on),
// so nothing here starts the server twice. The port field is the tab's own text, reset
// to the stored port at each showing; Apply and Return store it through applyPort(). A
// text that is no port from 1024 to 65535 stores nothing and shows a red hint until the
// text changes.
//
// The token is a secret shown on purpose: it appears only in its label and on the
// clipboard when asked; it is never logged nor put in a tooltip.
//
// Main thread only. The state, the server and the services must outlive the tab.
class RemoteSettingsTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kMinimumPort = 1024;
    static constexpr std::int64_t kMaximumPort = 65535;
    static constexpr int kPortFieldWidth = 90;
    // The status host while other devices may connect.
    static constexpr const char* kLanHost = "<this-computer>";

    RemoteSettingsTab(AppState& state, AbstractControlServer& server, UiServices services, QWidget* parent = nullptr);
    ~RemoteSettingsTab() override;

    // A whole decimal number: an optional "+" or "-", then only the digits 0–9, and within
    // a signed 64-bit integer. Anything else (spaces, a point, empty) gives none.
    static std::optional<std::int64_t> parseWholeNumber(const QString& text);

    // Stores the field's port when it is one from 1024 to 65535 and not the stored one;
    // otherwise stores nothing (and, for an unusable text, shows the hint).
    void applyPort();

    QCheckBox& enabledToggle() const { return *enabled_; }
    QLineEdit& portField() const { return *port_; }
    QPushButton& applyButton() const { return *apply_; }
    QLabel& portHint() const { return *portHint_; }
    // The "Status" row's value; the row is shown only while the API is on.
    QLabel& statusLabel() const { return *status_; }
    bool statusRowVisible() const;
    QCheckBox& lanToggle() const { return *lan_; }
    QLabel& tokenLabel() const { return *token_; }
    QPushButton& copyTokenButton() const { return *copyToken_; }
    QPushButton& newTokenButton() const { return *newToken_; }
    // The token row and its caption are shown only while other devices may connect.
    bool tokenRowVisible() const;
    QPushButton& documentationLink() const { return *docs_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSettings();
    void showStatus();
    void showApplyState();
    void replaceToken();

    AppState& state_;
    AbstractControlServer& server_;
    UiServices services_;
    QFormLayout* apiForm_ = nullptr;
    QFormLayout* networkForm_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* port_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* portHint_ = nullptr;
    QLabel* status_ = nullptr;
    QCheckBox* lan_ = nullptr;
    QWidget* tokenRow_ = nullptr;
    QLabel* token_ = nullptr;
    QPushButton* copyToken_ = nullptr;
    QPushButton* newToken_ = nullptr;
    QLabel* tokenCaption_ = nullptr;
    QPushButton* docs_ = nullptr;
};

} // namespace kb
