#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;

namespace kb {

class AbstractCallClient;
class AppState;
class Clipboard;
class GuestLinkView;
class GuestJoinOptions;

// "Invite a remote guest": how guests join (held in the mixer or not; the call closes
// itself after some minutes without guests, 2 to 120, or never), and below a divider the
// call as it stands: the join link to hand out, "Opening the room…", the failure, or the
// button that opens the room (AppState::startCall()).
//
// The options edit the settings and reach a running call client at once, whoever changes
// them while the sheet is up. The area under the divider follows the call: the error when
// it failed (the state's call status, else the client's error, else "Could not start the
// call."; never the link of a failed call, whose room no studio joined), the link as soon
// as the client has one, "Opening the room…" while it connects, and otherwise the create
// button, with the state's call status under it when there is one (why no call could
// start, how the last one closed). "Copy link" puts the link on the clipboard and reads
// "Copied!" for as long as the sheet stays up.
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

    // What shows under the divider.
    enum class Area { link, opening, error, create };

    InviteGuestSheet(AppState& state, Clipboard& clipboard, QWidget* parent = nullptr);
    ~InviteGuestSheet() override;

    // The first that holds: the client failed; it has a link; it connects; else create.
    static Area areaFor(const AbstractCallClient* client);
    // The failure's text: the status word, else the client's error, else the fallback.
    static QString errorText(const std::optional<QString>& callStatus, const AbstractCallClient* client);

    Area area() const { return area_; }
    bool isCopied() const { return copied_; }
    GuestJoinOptions& options() const { return *options_; }
    const GuestLinkView& linkView() const { return *link_; }
    QPushButton& copyButton() const;
    QPushButton& createButton() const { return *create_; }
    // The call status shown under the create button; hidden when there is none.
    const QLabel& statusNote() const { return *statusNote_; }
    QString errorMessageText() const;

private:
    QWidget* makeLinkArea();
    QWidget* makeOpeningArea();
    QWidget* makeErrorArea();
    QWidget* makeCreateButton();
    QPushButton* makeDoneButton(QWidget* parent);
    void followClient();
    void refresh();
    void fitToContent();
    void copyLink();

    AppState& state_;
    Clipboard& clipboard_;
    QPointer<AbstractCallClient> client_;
    Area area_ = Area::create;
    bool copied_ = false;

    GuestJoinOptions* options_ = nullptr;
    QWidget* linkArea_ = nullptr;
    QWidget* openingArea_ = nullptr;
    QWidget* errorArea_ = nullptr;
    QWidget* createArea_ = nullptr;
    GuestLinkView* link_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* create_ = nullptr;
    QLabel* statusNote_ = nullptr;
};

} // namespace kb
