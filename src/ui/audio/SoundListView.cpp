/*
 * Mirrors the soundboard engine's sounds as rows and passes the user's additions, moves and
 * dismissals on to the engine. Nothing is changed locally after such a call: the engine's signals
 * lead to rebuildRows, refreshPlaying and refreshFooter, which read its state again. The layout
 * holds the order of the rows, while the hash finds a sound's existing widget by id, so both have
 * to be brought up to date together. Files from the chooser and from a drop pass through the same
 * audio filter.
 */
#include "ui/audio/SoundListView.h"

#include "capture/audio/SoundboardEngine.h"
#include "ui/audio/GainTrimPopup.h"
#include "ui/audio/SoundFiles.h"
#include "ui/audio/SoundRowView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolButton.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/UiPrompts.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kb {
namespace {

// A template so that the caller gets its own label type back; error_ needs an ElidedLabel, not a
// plain QLabel.
template <typename Label>
Label* footerLabel(Label* label, QColor color)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignSystem::font(DesignSystem::TextStyle::caption2));
    QPalette look = label->palette();
    look.setColor(QPalette::WindowText, color);
    label->setPalette(look);
    return label;
}

} // namespace

SoundListView::SoundListView(SoundboardEngine& engine, UiPrompts& prompts, QColor accent, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , prompts_(prompts)
    , accent_(accent)
{
    setObjectName(QStringLiteral("soundList"));
    setAcceptDrops(true);
    // Made without a parent, because the scroll area takes ownership in setWidget.
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("soundRows"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(kRowInset, 0, kRowInset, 0);
    columnLayout_->setSpacing(0);
    columnLayout_->setAlignment(Qt::AlignTop);
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setWidget(column_);
    area_->setWidgetResizable(true);
    area_->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the fill on. With the column and the viewport unfilled,
    // the rounded box from paintEvent shows behind the rows.
    column_->setAutoFillBackground(false);
    empty_ = footerLabel(new QLabel(this), DesignSystem::secondaryText());
    empty_->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    empty_->setText(tr("No sounds yet. Add audio files, or drop them here."));
    empty_->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The rows and the empty text have the same stretch, but rebuildRows shows just one of them,
    // which then takes the room above the footer.
    layout->addWidget(area_, 1);
    layout->addWidget(empty_, 1);
    layout->addWidget(buildFooter());

    connect(&engine_, &SoundboardEngine::soundsChanged, this, &SoundListView::rebuildRows);
    // The footer depends on the sounds too, through the total of decoded bytes.
    connect(&engine_, &SoundboardEngine::soundsChanged, this, &SoundListView::refreshFooter);
    connect(&engine_, &SoundboardEngine::playingIDChanged, this, &SoundListView::refreshPlaying);
    connect(&engine_, &SoundboardEngine::lastErrorChanged, this, &SoundListView::refreshFooter);
    rebuildRows();
    refreshFooter();
}

QWidget* SoundListView::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("soundListFooter"));
    footer->setFixedHeight(kFooterHeight);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(kFooterPadding, 0, kFooterPadding, 0);
    row->setSpacing(8);
    add_ = new QToolButton(footer);
    add_->setObjectName(QStringLiteral("addSoundButton"));
    add_->setText(tr("Add Sound…"));
    add_->setIcon(SymbolIcon::icon(QStringLiteral("plus"), DesignSystem::primaryText(), 10));
    add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add_->setAutoRaise(true);
    add_->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    add_->setToolTip(tr("Add audio files (multi-select), also while recording. Max 10 minutes per sound; use loop "
                        "for music beds."));
    connect(add_, &QToolButton::clicked, this, &SoundListView::presentAddPanel);
    dismiss_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), footer);
    dismiss_->setSymbolSize(11);
    dismiss_->setSymbolColor(DesignSystem::orange());
    dismiss_->setToolTip(tr("Dismiss"));
    connect(dismiss_, &QAbstractButton::clicked, this, [this] { engine_.setLastError(std::nullopt); });
    // Short of room the error ends in "…", with the whole of it as its tooltip.
    error_ = footerLabel(new ElidedLabel(footer), DesignSystem::orange());
    error_->setObjectName(QStringLiteral("soundError"));

    warning_ = new QWidget(footer);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(4);
    auto* triangle = new QLabel(warning_);
    triangle->setPixmap(SymbolIcon::icon(QStringLiteral("exclamationmark.triangle.fill"), DesignSystem::orange(), 10)
                            .pixmap(10, 10));
    warningText_ = footerLabel(new QLabel(warning_), DesignSystem::orange());
    warningRow->addWidget(triangle);
    warningRow->addWidget(warningText_);
    warning_->setToolTip(tr("Decoded sounds are kept in memory. Remove or shorten sounds, and use loop instead of "
                            "long files."));

    row->addWidget(add_);
    row->addWidget(dismiss_);
    row->addWidget(error_, 1);
    row->addSpacing(4);
    row->addStretch(0);
    row->addWidget(warning_);
    return footer;
}

QColor SoundListView::backgroundColor()
{
    return QColor::fromRgbF(0.09f, 0.10f, 0.13f);
}

std::optional<QString> SoundListView::memoryWarning(std::int64_t decodedBytes)
{
    // Exactly 1 GiB (1073741824 bytes) gives no warning; 1610612736 bytes read as 1.5 GiB.
    if (decodedBytes <= kMemoryWarningBytes)
        return std::nullopt;
    const QString size = QLocale().formattedDataSize(decodedBytes, 1, QLocale::DataSizeIecFormat);
    return tr("Sounds use %1 of memory").arg(size);
}

// Walks the layout because the hash has no usable order.
std::vector<SoundRowView*> SoundListView::rows() const
{
    std::vector<SoundRowView*> ordered;
    for (int i = 0; i < columnLayout_->count(); ++i)
        if (auto* row = qobject_cast<SoundRowView*>(columnLayout_->itemAt(i)->widget()))
            ordered.push_back(row);
    return ordered;
}

// Reuses the widget of each sound that stays, and so keeps a row alive while it is being dragged
// or has a menu open. With rows A, B and C and the engine now listing C and A, the two are put
// back in that order and B is left over in rows_ to be discarded.
void SoundListView::rebuildRows()
{
    // Deletes the layout's items, not the row widgets, which remain children of the column.
    while (columnLayout_->count() > 0)
        delete columnLayout_->takeAt(0);
    QHash<QUuid, SoundRowView*> kept;
    for (const SoundboardSound& sound : engine_.sounds()) {
        // Takes the row out of rows_, so that whatever remains there after the loop belongs to a
        // removed sound. An unknown id gives a null pointer and leads to a new row.
        SoundRowView* row = rows_.take(sound.id);
        if (row)
            row->setSound(sound);
        else
            row = new SoundRowView(engine_, prompts_, sound, accent_, column_);
        kept.insert(sound.id, row);
        columnLayout_->addWidget(row);
    }
    // A row may be removed from its own context menu while the menu still dispatches the
    // click: it is hidden now and freed from the event loop.
    for (SoundRowView* gone : std::as_const(rows_)) {
        gone->hide();
        gone->deleteLater();
    }
    // Only after the leftover rows have been handled, since this replaces the only list of them.
    rows_ = std::move(kept);
    const bool empty = engine_.sounds().empty();
    area_->setVisible(!empty);
    empty_->setVisible(empty);
    // New rows do not know yet whether their sound is playing, and playingIDChanged need not
    // follow a change of the list.
    refreshPlaying();
}

void SoundListView::refreshPlaying()
{
    const auto& playing = engine_.playingID();
    // Visits every row, so the one that played before is switched off in the same pass; with
    // nothing playing, each row gets false.
    for (SoundRowView* row : std::as_const(rows_))
        row->setPlaying(playing && *playing == row->sound().id);
}

void SoundListView::refreshFooter()
{
    const auto& error = engine_.lastError();
    dismiss_->setVisible(error.has_value());
    error_->setVisible(error.has_value());
    error_->setFullText(error.value_or(QString()));
    const auto warning = memoryWarning(engine_.totalDecodedBytes());
    warning_->setVisible(warning.has_value());
    warningText_->setText(warning.value_or(QString()));
}

void SoundListView::presentAddPanel()
{
    UiPrompts::FileRequest request{tr("Add Sounds"), {}, {}, SoundFiles::nameFilters()};
    request.acceptButton = tr("Add Sounds");
    prompts_.chooseFilesToOpen(request, this, [this](const QStringList& paths) {
        // The chosen paths are checked again, as the name filter alone does not prove that a path
        // is an audio file.
        for (const QString& path : SoundFiles::audioFilesOf(paths))
            engine_.addSound(path);
    });
}

// Counts the rows whose middle lies above `y`, which gives 0 to the number of rows. With three
// 28-pixel rows, not scrolled, the middles are at 14, 42 and 70, so y = 50 gives 2, the gap before
// the third row.
std::int64_t SoundListView::dropOffset(int y) const
{
    std::int64_t offset = 0;
    for (SoundRowView* row : rows()) {
        // Mapping to the list's coordinates takes the scroll position into account.
        const int middle = row->mapTo(this, QPoint(0, row->height() / 2)).y();
        if (y > middle)
            ++offset;
    }
    return offset;
}

bool SoundListView::acceptDrop(const QMimeData& mime, int y)
{
    const QString rowType = QString::fromLatin1(SoundRowView::kDragMimeType);
    // A row's drag is settled here and does not go on to the file branch: an id that matches no
    // sound refuses the drop.
    if (mime.hasFormat(rowType)) {
        const QUuid id = QUuid::fromString(QString::fromLatin1(mime.data(rowType)));
        const auto& sounds = engine_.sounds();
        for (std::size_t i = 0; i < sounds.size(); ++i)
            if (sounds[i].id == id) {
                // The offset is counted with the dragged row still in its old place, so it is a
                // gap in the present order, not the sound's final index.
                engine_.moveSounds({std::int64_t(i)}, dropOffset(y));
                return true;
            }
        return false;
    }
    const QStringList files = SoundFiles::audioFilesOf(mime.urls());
    for (const QString& path : files)
        engine_.addSound(path);
    // True means that a file passed the filter and was handed over; it says nothing about whether
    // the engine could load it.
    return !files.isEmpty();
}

void SoundListView::dragEnterEvent(QDragEnterEvent* event)
{
    // Looks only at the kind of data, so a web address is let in here and refused in dropEvent,
    // where the files themselves are checked.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasFormat(QString::fromLatin1(SoundRowView::kDragMimeType)))
        event->acceptProposedAction();
}

void SoundListView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only after an accepted enter, so the kind of data needs no second check.
    event->acceptProposedAction();
}

void SoundListView::dropEvent(QDropEvent* event)
{
    if (acceptDrop(*event->mimeData(), event->position().toPoint().y()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SoundListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // The clip rounds the footer band's lower corners along with the box.
    painter.setClipPath(box);
    painter.fillRect(rect(), backgroundColor());
    // Black at 64 of 255, about a quarter, darkens the strip under the footer widget, whose fixed
    // height is the same kFooterHeight.
    painter.fillRect(QRect(0, height() - kFooterHeight, width(), kFooterHeight), QColor(0, 0, 0, 64));
}

} // namespace kb
