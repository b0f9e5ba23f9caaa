/*
 * Builds the output bar from the audio engine's state and sends the operator's choice back to it.
 * The engine holds the choice: a pick in the combo box goes straight to it, and its change signals
 * refill the picker or rewrite the input text from scratch. Writing happens on the operator's pick
 * alone, so a refresh cannot feed back into the engine. The input label keeps its uncut text
 * beside the shortened one and cuts it anew whenever the text or the width changes.
 */
#include "ui/audio/OutputSettingsView.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "ui/kit/DesignSystem.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

namespace kb {
namespace {

constexpr double kCaptionPixelSize = 9;
constexpr double kCaptionLetterSpacing = 1;
constexpr int kMinimumGap = 4;

QLabel* label(const QString& text, QFont font, QColor colour, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    QPalette colours = made->palette();
    colours.setColor(QPalette::WindowText, colour);
    made->setPalette(colours);
    return made;
}

// One line of plain text, cut with an ellipsis when it has too little room.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString& text)
    {
        full_ = text;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Measures against the current width, so it has to run after a resize as well as after a new
    // text. The width is taken as at least 1 pixel, even when the layout leaves the label none.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(1, width()))); }

    // The uncut text. The label's own text may already be shortened, so a wider bar could not
    // restore the rest from it.
    QString full_;
};

} // namespace

OutputSettingsView::OutputSettingsView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    setObjectName(QStringLiteral("outputSettings"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt does not clear the background under this attribute, so paintEvent has to cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);

    QFont captionFont = DesignSystem::sansFont(kCaptionPixelSize, true);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, kCaptionLetterSpacing);
    QLabel* caption = label(tr("OUTPUT"), captionFont, DesignSystem::secondaryText(), this);
    caption->setObjectName(QStringLiteral("outputCaption"));

    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("monitorOutput"));
    picker_->setMaximumWidth(kPickerMaximumWidth);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setFont(DesignSystem::sansFont(10));
    picker_->setToolTip(tr("Monitoring output (producer playback)"));
    // `activated` comes from the operator's choice and not from setCurrentIndex, so refilling the
    // picker writes nothing back. The "off" entry carries an empty string, which becomes nullopt
    // here.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString uid = picker_->itemData(index).toString();
        state_.audioEngine().setMonitorDeviceUID(uid.isEmpty() ? std::nullopt : std::optional(uid));
    });

    input_ = new ElidedLabel(this);
    input_->setTextFormat(Qt::PlainText);
    input_->setFont(DesignSystem::sansFont(kCaptionPixelSize));
    QPalette colours = input_->palette();
    colours.setColor(QPalette::WindowText, DesignSystem::tertiaryText());
    input_->setPalette(colours);
    input_->setObjectName(QStringLiteral("activeInput"));
    // With Ignored the text's width is no minimum for the layout. Otherwise the label could not
    // become narrower than the text it shows, and there would be nothing to cut.
    input_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    input_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    row->setSpacing(kSpacing);
    row->addWidget(caption);
    row->addWidget(picker_);
    row->addSpacing(kMinimumGap);
    row->addWidget(input_, 1);

    AudioCaptureEngine& engine = state_.audioEngine();
    connect(&engine, &AudioCaptureEngine::availableOutputDevicesChanged, this, &OutputSettingsView::refreshChoices);
    connect(&engine, &AudioCaptureEngine::sendSettingsChanged, this, &OutputSettingsView::refreshChoices);
    connect(&engine, &AudioCaptureEngine::activeInputDescriptionChanged, this, &OutputSettingsView::refreshInput);
    // The signals report later changes only, so the first state is read here.
    refreshChoices();
    refreshInput();
}

void OutputSettingsView::refreshChoices()
{
    const AudioCaptureEngine& engine = state_.audioEngine();
    // Holds until the end of the method: clearing and refilling change the current index several
    // times, and none of those steps should reach a listener.
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    // Has to stay the first entry, as index 0 is selected below when no monitor device is set.
    picker_->addItem(tr("Monitoring: off"), QString());
    for (const AudioInputDeviceInfo& device : engine.availableOutputDevices())
        picker_->addItem(device.name, device.uid);
    const std::optional<QString>& chosen = engine.monitorDeviceUID();
    // An unlisted device keeps its place as "no choice" rather than showing "off".
    picker_->setCurrentIndex(chosen ? picker_->findData(*chosen) : 0);
}

void OutputSettingsView::refreshInput()
{
    const QString& description = state_.audioEngine().activeInputDescription();
    input_->setToolTip(tr("Active input: %1").arg(description));
    // The cast holds because the constructor creates input_ as an ElidedLabel; the header knows it
    // only as a QLabel. Calling setText directly would bypass the stored full text, and the next
    // resize would bring the old text back.
    static_cast<ElidedLabel*>(input_)->setFullText(description.isEmpty() ? QStringLiteral("\u2013") : description);
}

void OutputSettingsView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), DesignSystem::headerBackground());
}

} // namespace kb
