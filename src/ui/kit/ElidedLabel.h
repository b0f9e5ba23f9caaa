#pragma once

#include <QLabel>
#include <QString>

namespace kb {

// A one-line plain-text label that never cuts a glyph: when its width is short of the
// whole text it shows the text cut at a character boundary with "…" at the end, and the
// whole text becomes its tooltip (shown as typed, never as markup). It asks for its whole
// width (at most `maximumTextWidth` when that is positive) and gives way down to a few
// characters; it asks for, and keeps, the height that holds its text's descenders,
// underscores and accented capitals, which reach past the font's line height in some
// fonts. Read fullText(), not text(), for what it stands for. Main thread only.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ElidedLabel(const QString& text, QWidget* parent);

    const QString& fullText() const { return full_; }
    // Line breaks become spaces.
    void setFullText(const QString& text);
    // The widest the label asks for; 0: its whole text.
    void setMaximumTextWidth(int pixels);
    bool isElided() const { return text() != full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
    int maximumTextWidth_ = 0;
};

} // namespace kb
