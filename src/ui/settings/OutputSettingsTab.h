#pragma once

#include "app/output/VideoOutputController.h"

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;

namespace kb {

class AppState;

// The Output tab of the settings window: one section "Video outputs" with a picker for
// the NDI output (only while the NDI runtime is loaded), one per DeckLink card that can
// play out ("<name> (SDI)", or "In use as input" while the card captures) and one per
// extra display (by its name), or a line saying no extra display is connected.
//
// Every picker offers "Off", "Program" and each source by its current name. Its value is
// the choice's text form ("off", "program" or the source's upper-case UUID); a pick goes
// through selectionFromRaw() to the controller's assign call, which stores and applies it.
// The tab keeps no choice of its own. A stored choice naming a source that is gone shows
// no entry and stays stored until the operator picks another.
//
// The rows are built anew when the displays change (a screen plugged in or out while the
// tab is open), when it is shown, and when the sources, their names or the choices
// change; the old rows are deleted later, so a picker may be rebuilt from its own pick.
//
// Main thread only. The state and the controller must outlive the tab.
class OutputSettingsTab final : public QWidget {
    Q_OBJECT
public:
    using Choice = std::optional<VideoOutputController::Selection>;

    OutputSettingsTab(AppState& state, VideoOutputController& outputs, QWidget* parent = nullptr);
    ~OutputSettingsTab() override;

    // The controller's stored texts, with "off" for no choice: the pickers' item data.
    static QString rawText(const Choice& choice);
    // Anything the controller does not read as a selection ("off", "") is none.
    static Choice selectionFromRaw(const QString& raw);

    // The rows of the last build (null when absent).
    QComboBox* ndiPicker() const { return ndi_; }
    QComboBox* deckLinkPicker(std::int64_t persistentID) const;
    QLabel* deckLinkInUseLabel(std::int64_t persistentID) const;
    QComboBox* screenPicker(const QString& screen) const;
    QLabel* noDisplaysLabel() const { return noDisplays_; }
    QLabel* sdiCaption() const { return sdiCaption_; }
    // The orange line of a DeckLink output that could not start; null when none failed.
    QLabel* deckLinkErrorLabel() const { return deckLinkErrorLabel_; }
    // How many times the displays were read again (the hot-plug counter).
    int screenRefresh() const { return screenRefresh_; }

    // Reads the displays, cards and sources again and builds the rows.
    void refreshScreens();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void followSourceNames();
    QComboBox* picker(const Choice& current, std::function<void(const Choice&)> assign);

    AppState& state_;
    VideoOutputController& outputs_;
    QFormLayout* sectionForm_ = nullptr;
    QWidget* rows_ = nullptr;
    int screenRefresh_ = 0;
    QComboBox* ndi_ = nullptr;
    std::map<std::int64_t, QComboBox*> deckLinkPickers_;
    std::map<std::int64_t, QLabel*> inUse_;
    std::map<QString, QComboBox*> screenPickers_;
    QLabel* noDisplays_ = nullptr;
    QLabel* sdiCaption_ = nullptr;
    QLabel* deckLinkErrorLabel_ = nullptr;
    std::vector<QMetaObject::Connection> nameConnections_;
};

} // namespace kb
