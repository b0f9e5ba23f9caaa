#pragma once

#include "app/seams/AbstractSupportPackage.h"
#include "ui/kit/UiServices.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kb {

class AppState;

// The Support tab of the settings window: "Support package" (what it holds, "Collect &
// Upload" and "Save as file…", and a row showing the package's state) and "Contact" (the
// support e-mail and the web guide).
//
// The state row follows the package: nothing when idle; a spinner with "Collecting…" or
// "Uploading…" (both buttons off meanwhile); after an upload "Support ID: <id>" with
// "Copy" (the id alone on the clipboard), a hint and "Email support (<id>)" (subject
// "Support <id>", encoded so the id cannot add fields); "Saved: <path> — …"; or the
// failure's text as it came, in red. The package keeps its state, so a result is still
// shown when the window opens again. Links open through the workspace; when the
// desktop cannot open them the operator is told so, with the address to copy.
//
// Main thread only. The state, the package and the services must outlive the tab.
class SupportSettingsTab final : public QWidget {
    Q_OBJECT
public:
    SupportSettingsTab(AppState& state, AbstractSupportPackage& package, UiServices services,
                       QWidget* parent = nullptr);
    ~SupportSettingsTab() override;

    QPushButton& uploadButton() const { return *upload_; }
    QPushButton& saveButton() const { return *save_; }
    // The state row's texts of the current state (empty when idle), in reading order.
    QStringList stateTexts() const;
    // The state row's buttons of the current state (absent: null).
    QPushButton* copyButton() const { return copy_; }
    QPushButton* emailButton() const { return email_; }
    QPushButton& contactEmailButton() const { return *contactEmail_; }
    QPushButton& guideButton() const { return *guide_; }

private:
    void showState();
    void clearStateRow();

    AppState& state_;
    AbstractSupportPackage& package_;
    UiServices services_;
    QPushButton* upload_ = nullptr;
    QPushButton* save_ = nullptr;
    QWidget* stateRow_ = nullptr;
    QVBoxLayout* stateLayout_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* email_ = nullptr;
    QPushButton* contactEmail_ = nullptr;
    QPushButton* guide_ = nullptr;
};

// A flat button that reads as a link (accent colour, pointing hand). The title is shown
// as given: an "&" is no mnemonic.
QPushButton* settingsLinkButton(const QString& title, QWidget* parent = nullptr);

} // namespace kb
