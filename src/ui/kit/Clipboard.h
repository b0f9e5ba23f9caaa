#pragma once

#include <QString>

namespace kb {

// The text clipboard, for links the operator passes on (the guest invitation).
// SystemClipboard in the application, a plain fake in tests and the UI fixture. Main
// thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

// The desktop's clipboard (and, on X11, its selection is left alone).
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override;
    QString text() const override;
};

} // namespace kb
