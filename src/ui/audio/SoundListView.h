#pragma once

#include <QColor>
#include <QHash>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QMimeData;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kb {

class ElidedLabel;
class SoundboardEngine;
class SoundRowView;
class SymbolButton;
class UiPrompts;

// The soundboard track's lane while its list is open: one 28-pixel row per sound in the
// user's order (rows are dragged to reorder), or "No sounds yet. Add audio files, or drop
// them here."; under it a 24-pixel footer with "Add Sound…", the soundboard's last error
// (dismissable; when too long, cut with "…" and whole in its tooltip) and, above 1 GiB of
// decoded sounds, a memory warning. Local audio files dropped on the list are added in
// order; anything else dropped is ignored.
//
// Rows keep their widgets while their sound stays (keyed by id). Main thread only; the
// engine and the prompts must outlive the list.
class SoundListView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFooterHeight = 24;
    static constexpr int kFooterPadding = 8;
    static constexpr int kRowInset = 6;
    static constexpr double kCornerRadius = 3;
    static constexpr std::int64_t kMemoryWarningBytes = std::int64_t(1) << 30;

    // `accent`: the soundboard track's palette colour.
    SoundListView(SoundboardEngine& engine, UiPrompts& prompts, QColor accent, QWidget* parent = nullptr);

    static QColor backgroundColor();
    // "Sounds use 1.5 GiB of memory" (binary units) above 1 GiB; none at or below.
    static std::optional<QString> memoryWarning(std::int64_t decodedBytes);

    // The rows in list order.
    std::vector<SoundRowView*> rows() const;
    QLabel& emptyText() const { return *empty_; }
    QToolButton& addButton() const { return *add_; }
    SymbolButton& dismissButton() const { return *dismiss_; }
    // The error, ending in "…" when the footer is short of room for it.
    ElidedLabel& errorText() const { return *error_; }
    QWidget& memoryWarningView() const { return *warning_; }
    QLabel& memoryWarningText() const { return *warningText_; }

    // Opens the "Add Sounds" chooser (audio files, several); the chosen ones are added.
    void presentAddPanel();
    // What a drop does: local audio files are added in order (true when at least one
    // was); a row's drag moves its sound to the place under `y` (list coordinates).
    bool acceptDrop(const QMimeData& mime, int y = 0);
    // The list position a row dropped at `y` (list coordinates) goes to.
    std::int64_t dropOffset(int y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildFooter();
    void rebuildRows();
    void refreshPlaying();
    void refreshFooter();

    SoundboardEngine& engine_;
    UiPrompts& prompts_;
    const QColor accent_;
    QScrollArea* area_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QLabel* empty_ = nullptr;
    QHash<QUuid, SoundRowView*> rows_;
    QToolButton* add_ = nullptr;
    SymbolButton* dismiss_ = nullptr;
    ElidedLabel* error_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
};

} // namespace kb
