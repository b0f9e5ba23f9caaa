/*
 * Builds the output pickers from the current displays, cards and sources, and replaces them as a
 * whole whenever one of these changes. A pick is turned from item text into a choice and handed to
 * the controller; its change signal then leads back to rebuild(), which reads the stored choice
 * again. The row pointers and maps describe the last build only, so they are cleared before new
 * rows are made. Each build ends by following the names of the sources it listed.
 */
#include "ui/settings/OutputSettingsTab.h"

#include "app/sources/ManagedVideoSource.h"
#include "app/state/AppState.h"
#include "capture/video/decklink/DLDevice.h"
#include "capture/video/ndi/NDIFinder.h"
#include "ui/settings/SettingsForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kb {
namespace {

using Tone = SettingsForm::Tone;

// A row label that shows a display's or card's name as it is, never as markup.
QLabel* nameLabel(const QString& text)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

OutputSettingsTab::OutputSettingsTab(AppState& state, VideoOutputController& outputs, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , outputs_(outputs)
{
    setObjectName(QStringLiteral("outputSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* column = SettingsForm::column(this);
    layout->addWidget(column);
    sectionForm_ = &SettingsForm::form(*SettingsForm::addSection(*column, tr("Video outputs")));
    SettingsForm::addCaptionRow(
        *sectionForm_, tr("Send a source or the program to a connected display \u2013 for a guest monitor in the "
                          "studio or a confidence monitor in the control room. The display fills entirely; set the "
                          "selection to Off to release it."));

    // The screen signals belong to QGuiApplication; with a plain core application the cast gives
    // null and the tab simply does not follow displays.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application) {
        connect(application, &QGuiApplication::screenAdded, this, &OutputSettingsTab::refreshScreens);
        connect(application, &QGuiApplication::screenRemoved, this, &OutputSettingsTab::refreshScreens);
        connect(application, &QGuiApplication::primaryScreenChanged, this, &OutputSettingsTab::refreshScreens);
    }
    connect(&state_, &AppState::sourcesChanged, this, &OutputSettingsTab::rebuild);
    connect(&outputs_, &VideoOutputController::selectionsChanged, this, &OutputSettingsTab::rebuild);
    connect(&outputs_, &VideoOutputController::deckLinkErrorChanged, this, &OutputSettingsTab::rebuild);
    // No signal has come yet, so the first rows are built by hand.
    rebuild();
}

OutputSettingsTab::~OutputSettingsTab() = default;

QString OutputSettingsTab::rawText(const Choice& choice)
{
    // "off" stands for an empty choice, so it finds the first entry of each picker through
    // findData().
    return choice ? VideoOutputController::rawText(*choice) : QStringLiteral("off");
}

OutputSettingsTab::Choice OutputSettingsTab::selectionFromRaw(const QString& raw)
{
    return VideoOutputController::selectionFromRaw(raw);
}

QComboBox* OutputSettingsTab::deckLinkPicker(std::int64_t persistentID) const
{
    // Looked up with find(), since operator[] would insert a null entry for an unknown card, and a
    // const method could not call it.
    const auto found = deckLinkPickers_.find(persistentID);
    return found == deckLinkPickers_.end() ? nullptr : found->second;
}

QLabel* OutputSettingsTab::deckLinkInUseLabel(std::int64_t persistentID) const
{
    const auto found = inUse_.find(persistentID);
    return found == inUse_.end() ? nullptr : found->second;
}

QComboBox* OutputSettingsTab::screenPicker(const QString& screen) const
{
    const auto found = screenPickers_.find(screen);
    return found == screenPickers_.end() ? nullptr : found->second;
}

void OutputSettingsTab::refreshScreens()
{
    // Counts display reads only: a rebuild after a source, name or choice change goes straight to
    // rebuild() and leaves the number alone.
    ++screenRefresh_;
    rebuild();
}

void OutputSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window returns;
    // only a show made by the application reads the displays again.
    if (!event->spontaneous())
        refreshScreens();
}

// Makes a picker whose entries carry the raw text as item data, so a source is found by its id and
// two sources of the same name stay apart. The box has no parent yet; the form layout it is added
// to adopts it.
QComboBox* OutputSettingsTab::picker(const Choice& current, std::function<void(const Choice&)> assign)
{
    auto* box = new QComboBox;
    box->addItem(tr("Off"), QStringLiteral("off"));
    box->addItem(tr("Program"), QStringLiteral("program"));
    for (const auto& source : state_.sources())
        box->addItem(source->name(), rawText(VideoOutputController::Selection::source(source->id())));
    // A stored source that is gone matches no entry: the box shows none.
    box->setCurrentIndex(box->findData(rawText(current)));
    // activated() fires for the operator's picks only, so setting the current index above never
    // stores anything. The handler owns `assign`, and its connection ends with the box.
    connect(box, &QComboBox::activated, this, [box, assign = std::move(assign)](int index) {
        assign(selectionFromRaw(box->itemData(index).toString()));
    });
    return box;
}

// The old rows go at once from the layout and are deleted later: this may run inside a
// pick of one of their pickers.
void OutputSettingsTab::rebuild()
{
    if (rows_) {
        // takeRow() takes the row out without deleting its widgets and leaves the two layout items
        // to the caller. The row has no label, so that item may be null, which delete accepts.
        const QFormLayout::TakeRowResult taken = sectionForm_->takeRow(rows_);
        delete taken.labelItem;
        delete taken.fieldItem; // the layout's item, not the widget
        // Hidden at once, because the old rows remain children of the section until the event loop
        // deletes them and would otherwise be drawn with the new ones.
        rows_->hide();
        rows_->deleteLater();
        rows_ = nullptr;
    }
    // From here the accessors must not return widgets that wait for deletion; a row that is not
    // built again stays null or absent.
    ndi_ = nullptr;
    noDisplays_ = nullptr;
    sdiCaption_ = nullptr;
    deckLinkErrorLabel_ = nullptr;
    deckLinkPickers_.clear();
    inUse_.clear();
    screenPickers_.clear();

    // All changing rows sit in one container, so a rebuild swaps a single row of the section and
    // leaves the caption above it in place.
    rows_ = new QWidget;
    auto* form = new QFormLayout(rows_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    if (state_.ndiFinder().available()) {
        ndi_ = picker(outputs_.ndiSelection(), [this](const Choice& choice) { outputs_.assignNDI(choice); });
        form->addRow(tr("NDI network output"), ndi_);
        form->addRow(SettingsForm::caption(
            tr("Sent on the network as \"Kestrelbloom\" \u2013 receivable in vMix, OBS and other NDI tools.")));
    }
    const auto cards = outputs_.availableDeckLinkOutputs();
    for (const auto& card : cards) {
        QLabel* label = nameLabel(tr("%1 (SDI)").arg(card->displayName()));
        // A card that captures gets a text in place of a picker, so it appears in inUse_ and not
        // in deckLinkPickers_.
        if (card->captureActive()) {
            QLabel* value = SettingsForm::plainLabel(tr("In use as input"));
            inUse_[card->persistentID()] = value;
            form->addRow(label, value);
            continue;
        }
        // The picker can outlast its card. A weak pointer does not keep the device alive, and a
        // pick made after it is gone does nothing.
        std::weak_ptr<DLDevice> weak = card;
        QComboBox* box = picker(outputs_.deckLinkSelection(*card), [this, weak](const Choice& choice) {
            if (const auto device = weak.lock())
                outputs_.assignDeckLink(choice, *device);
        });
        deckLinkPickers_[card->persistentID()] = box;
        form->addRow(label, box);
    }
    // One caption and at most one error line serve all cards together; with no card neither is
    // built, even if the controller holds an error.
    if (!cards.empty()) {
        sdiCaption_ = SettingsForm::caption(tr("SDI playout in the recording resolution and frame rate. The card "
                                               "picks the nearest matching video mode."));
        form->addRow(sdiCaption_);
        if (const auto error = outputs_.deckLinkError()) {
            deckLinkErrorLabel_ = SettingsForm::caption(*error, SettingsForm::Tone::warning);
            form->addRow(deckLinkErrorLabel_);
        }
    }
    const QStringList screens = outputs_.availableScreens();
    if (screens.isEmpty()) {
        noDisplays_ = SettingsForm::plainLabel(tr("No additional displays connected. Plug a monitor or TV into this "
                                                  "computer and it appears here."));
        noDisplays_->setWordWrap(true);
        form->addRow(noDisplays_);
    }
    for (const QString& screen : screens) {
        // The screen name is captured by value, since the list it comes from ends with this
        // function.
        QComboBox* box = picker(outputs_.selection(screen),
                                [this, screen](const Choice& choice) { outputs_.assign(choice, screen); });
        screenPickers_[screen] = box;
        form->addRow(nameLabel(screen), box);
    }
    sectionForm_->addRow(rows_);
    followSourceNames();
}

void OutputSettingsTab::followSourceNames()
{
    // The sources outlive a rebuild, and so would their connections. Without this step each build
    // would add one more per source, and after three builds a single rename would rebuild the rows
    // three times.
    for (const auto& connection : nameConnections_)
        disconnect(connection);
    nameConnections_.clear();
    for (const auto& source : state_.sources())
        nameConnections_.push_back(
            connect(source.get(), &ManagedVideoSource::nameChanged, this, &OutputSettingsTab::rebuild));
}

} // namespace kb
