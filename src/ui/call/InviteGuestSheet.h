#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kb {

class AbstractCallClient;
class AppState;
class CaptionedToggle;
class Clipboard;
class LinkField;
class MinuteStepper;

// "Invite a remote guest": how guests join (held in the mixer or not; the call closes
// itself after some minutes without guests, 2 to 120, or never), and below a divider the
// call as it stands: the join link to hand out, "Opening the room…", the failure, or the
// button that opens the room (AppState::startCall()).
//
// The options edit the settings and reach a running call client at once, whoever changes
// them while the sheet is up. The area under the divider follows the call: the link as
// soon as the client has one, "Opening the room…" while it connects, the error (the
// state's call status, else the client's error, else "Could not start the call.") when it
// failed, and otherwise the create button. "Copy link" puts the link on the clipboard and
// reads "Copied!" for as long as the sheet stays up.
//
// A window-modal dialog, 460 pixels wide: open it with open(), never exec(), so nothing
// waits on it; "Done" and Escape close it. Texts from the call (link, code, errors) are
// plain text.
//
// Main thread only. The state and the clipboard must outlive the sheet.
class InviteGuestSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kPadding = 20;
    static constexpr int kSpacing = 16;
    static constexpr int kOptionSpacing = 12;
    static constexpr int kCopyButtonMaxWidth = 130;
    static constexpr std::int64_t kAutoCloseOnMinutes = 15;
    static constexpr std::int64_t kStepperMinimum = 2;
    static constexpr std::int64_t kStepperMaximum = 120;

    // What shows under the divider.
    enum class Area { link, opening, error, create };

    InviteGuestSheet(AppState& state, Clipboard& clipboard, QWidget* parent = nullptr);
    ~InviteGuestSheet() override;

    // The first that holds: the client has a link; it connects; it failed; else create.
    static Area areaFor(const AbstractCallClient* client);
    // The failure's text: the status word, else the client's error, else the fallback.
    static QString errorText(const std::optional<QString>& callStatus, const AbstractCallClient* client);

    Area area() const { return area_; }
    bool isCopied() const { return copied_; }
    QCheckBox& holdToggle() const;
    QCheckBox& autoCloseToggle() const;
    MinuteStepper& stepper() const { return *stepper_; }
    QPushButton& copyButton() const { return *copy_; }
    QPushButton& createButton() const { return *create_; }
    const LinkField& linkField() const { return *link_; }
    QString roomCodeText() const;
    QString errorMessageText() const;

private:
    QWidget* makeOptions();
    QWidget* makeLinkArea();
    QWidget* makeOpeningArea();
    QWidget* makeErrorArea();
    QWidget* makeCreateButton();
    QPushButton* makeDoneButton(QWidget* parent);
    void followClient();
    void showOptions();
    void pushOptionsToClient();
    void refresh();
    void fitToContent();
    void copyLink();

    AppState& state_;
    Clipboard& clipboard_;
    QPointer<AbstractCallClient> client_;
    Area area_ = Area::create;
    bool copied_ = false;

    CaptionedToggle* hold_ = nullptr;
    CaptionedToggle* autoClose_ = nullptr;
    MinuteStepper* stepper_ = nullptr;
    QWidget* linkArea_ = nullptr;
    QWidget* openingArea_ = nullptr;
    QWidget* errorArea_ = nullptr;
    QWidget* createArea_ = nullptr;
    QWidget* roomRow_ = nullptr;
    QLabel* roomCode_ = nullptr;
    LinkField* link_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* create_ = nullptr;
};

} // namespace kb
