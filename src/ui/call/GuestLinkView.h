#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace kb {

// The join link on a faint rounded field: one line, shortened in the middle when long,
// selectable, the whole link in its tooltip. Plain text.
class LinkField final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr double kRadius = 6;

    explicit LinkField(QWidget* parent = nullptr);
    // The link, shortened to what `width` (the field's whole width) leaves.
    void setLink(const QString& link, int width);
    const QString& link() const { return link_; }
    // What the field shows.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString link_;
    QLabel* label_ = nullptr;
};

// The invitation's view of a room that is open: how guests join, the room code (when
// the call has one), the link, and the row of "Copy link" (the default button; "Copied!"
// with a checkmark once copied) and "Done". The owner acts on the two buttons.
//
// Main thread only.
class GuestLinkView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 16;
    static constexpr int kCopyButtonMaxWidth = 130;

    // `width`: the width the view is laid out at, for shortening the link.
    explicit GuestLinkView(int width, QWidget* parent = nullptr);

    void setRoom(const std::optional<QString>& roomCode, const QString& link);
    void setCopied(bool copied);

    QString roomCodeText() const;
    const LinkField& linkField() const { return *link_; }
    QPushButton& copyButton() const { return *copy_; }
    QPushButton& doneButton() const { return *done_; }

private:
    const int width_;
    QWidget* roomRow_ = nullptr;
    QLabel* roomCode_ = nullptr;
    LinkField* link_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace kb
