/*
 * Puts the tab's four sections together and keeps them equal to the application's state. Edits
 * travel in a circle: a control stores its value in the settings, their change signal calls one of
 * the show functions, and that sets the controls without storing again. Changes from elsewhere
 * enter at the signal and take the same way. A new codec may also start a speed test, and a new
 * resolution or frame rate makes the NDI and DeckLink outputs adapt.
 */
#include "ui/settings/RecordingSettingsTab.h"

#include "app/output/VideoOutputController.h"
#include "app/state/AppState.h"
#include "ui/kit/UiPrompts.h"
#include "ui/settings/BitrateField.h"
#include "ui/settings/ContactLinks.h"
#include "ui/settings/MeasurementRow.h"
#include "ui/settings/RecordingFolderChooser.h"
#include "ui/settings/RecordingSettingsText.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kb {
namespace {

// `label` is the source text to translate for display; `value` is what the setting stores and is
// never translated.
struct LanguageEntry {
    const char* label;
    const char* value;
};

// The macro only marks the texts, as a constant table is set before a translation is loaded;
// buildGeneral() translates them with tr(). The context must stay the class name, or tr() would
// not find them.
constexpr std::array<LanguageEntry, 3> kLanguages{{
    {QT_TRANSLATE_NOOP("RecordingSettingsTab", "System language"), "system"},
    {QT_TRANSLATE_NOOP("RecordingSettingsTab", "English"), "en"},
    {QT_TRANSLATE_NOOP("RecordingSettingsTab", "Dansk"), "da"},
}};

// Names the host of the call service's web pages, which the build sets like the account
// page's address.
QString callFootnote()
{
    // The sentence is joined from separately translated pieces, whose spaces at the ends are the
    // gaps around the host and the quoted words. A translation has to keep them.
    return RecordingSettingsTab::tr("Enable remote guests via ") + ContactLinks::callAccountURL().host()
           + RecordingSettingsTab::tr(". Adds a Call button in the header, and ") + QStringLiteral("\"")
           + RecordingSettingsTab::tr("Invite remote guest") + QStringLiteral("\"")
           + RecordingSettingsTab::tr(" to the Add Source menu.");
}

QString projectFootnote()
{
    return RecordingSettingsTab::tr("Only the selected project files are generated in the session's ")
           + QStringLiteral("\"") + RecordingSettingsTab::tr("Project files") + QStringLiteral("\"")
           + RecordingSettingsTab::tr(" folder. Applies to new recordings and when a session is exported again.");
}

} // namespace

// Uses the state's own output controller; the other constructor takes the one whose outputs are to
// follow the quality.
RecordingSettingsTab::RecordingSettingsTab(AppState& state, UiPrompts& prompts, QWidget* parent)
    : RecordingSettingsTab(state, state.videoOutputs(), prompts, parent)
{
}

// The resolution and frame rate in force now are noted first, so that the first change of another
// part of the quality does not disturb the outputs. The order of the build calls is the order of
// the sections on screen.
RecordingSettingsTab::RecordingSettingsTab(AppState& state, VideoOutputController& outputs, UiPrompts& prompts,
                                           QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , outputs_(outputs)
    , prompts_(prompts)
    , shownResolution_(state.settings().quality().resolution)
    , shownFrameRate_(state.settings().quality().frameRate)
{
    setObjectName(QStringLiteral("recordingSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* column = SettingsForm::column(this);
    layout->addWidget(column);
    buildGeneral(*column);
    buildFormat(*column);
    buildProjects(*column);
    buildStorage(*column);
    // Everything is filled before connectModel(), and the build functions must come first, since
    // the show functions use their widgets without a null check.
    showGeneral();
    showFormat();
    showProjects();
    showStorage();
    connectModel();
}

RecordingSettingsTab::~RecordingSettingsTab() = default;

void RecordingSettingsTab::buildGeneral(QWidget& column)
{
    QFormLayout& form = SettingsForm::form(*SettingsForm::addSection(column, tr("General")));
    language_ = new QComboBox;
    for (const auto& entry : kLanguages)
        language_->addItem(tr(entry.label), QString::fromLatin1(entry.value));
    form.addRow(tr("Language"), language_);
    SettingsForm::addCaptionRow(form, tr("Language changes take effect after restarting the app."));
    call_ = new QCheckBox(tr("Kestrelbloom Call"));
    form.addRow(call_);
    SettingsForm::addCaptionRow(form, callFootnote());

    AppSettings& settings = state_.settings();
    // The stored value is the item data, such as "da", not the translated label.
    connect(language_, &QComboBox::activated, this,
            [this, &settings](int index) { settings.setAppLanguage(language_->itemData(index).toString()); });
    // Unlike activated(), toggled() also fires when code changes the box, so showGeneral() has to
    // block it.
    connect(call_, &QCheckBox::toggled, &settings, &AppSettings::setCallEnabled);
}

void RecordingSettingsTab::buildProjects(QWidget& column)
{
    QFormLayout& form = SettingsForm::form(*SettingsForm::addSection(column, tr("NLE project files")));
    const std::array<QString, 4> titles{tr("Premiere Pro (.xml)"), tr("DaVinci Resolve (.xml)"),
                                        tr("Final Cut Pro (.fcpxml)"), tr("Vertical 9:16 social sequence")};
    AppSettings& settings = state_.settings();
    // The setters, the titles and the values in showProjects() share one order. Moving an entry in
    // one of them alone would tie a box to another format's setting.
    const std::array<void (AppSettings::*)(bool), 4> setters{
        &AppSettings::setNleExportPremiere, &AppSettings::setNleExportResolve, &AppSettings::setNleExportFinalCut,
        &AppSettings::setNleExportSoMe};
    for (std::size_t i = 0; i < projects_.size(); ++i) {
        projects_[i] = new QCheckBox(titles[i]);
        form.addRow(projects_[i]);
        connect(projects_[i], &QCheckBox::toggled, &settings, setters[i]);
    }
    SettingsForm::addCaptionRow(form, projectFootnote());
}

// Connects each model signal to the smallest update that covers it. The tab is the receiver
// throughout, so the connections end with it.
void RecordingSettingsTab::connectModel()
{
    AppSettings& settings = state_.settings();
    connect(&settings, &AppSettings::appLanguageChanged, this, &RecordingSettingsTab::showGeneral);
    connect(&settings, &AppSettings::callEnabledChanged, this, &RecordingSettingsTab::showGeneral);
    // The four signals have the same type, so one loop over member pointers connects them all.
    for (auto signal : {&AppSettings::nleExportPremiereChanged, &AppSettings::nleExportResolveChanged,
                        &AppSettings::nleExportFinalCutChanged, &AppSettings::nleExportSoMeChanged})
        connect(&settings, signal, this, &RecordingSettingsTab::showProjects);
    // Codec and quality have handlers of their own, because they do more than show the new value.
    connect(&settings, &AppSettings::codecChanged, this, &RecordingSettingsTab::codecChanged);
    connect(&settings, &AppSettings::qualityChanged, this, &RecordingSettingsTab::qualityChanged);
    connect(&settings, &AppSettings::storagePathChanged, this, &RecordingSettingsTab::showStorage);

    // Sources, recording state and test results bear on both sections: a new source, for instance,
    // changes the disk estimate and can change the encoder warning. Both are therefore shown again
    // together.
    const auto showMeasurements = [this] {
        showFormat();
        showStorage();
    };
    connect(&state_, &AppState::sourcesChanged, this, showMeasurements);
    connect(&state_, &AppState::recordingLoadChanged, this, showMeasurements);
    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, showMeasurements);
    AbstractEncoderSpeedTester& encoder = state_.encoderSpeedTester();
    connect(&encoder, &AbstractEncoderSpeedTester::measuredFPS1080Changed, this, showMeasurements);
    connect(&encoder, &AbstractEncoderSpeedTester::isMeasuringChanged, this, showMeasurements);
    AbstractDiskSpeedTester& disk = state_.diskSpeedTester();
    connect(&disk, &AbstractDiskSpeedTester::measuredBytesPerSecondChanged, this, showMeasurements);
    connect(&disk, &AbstractDiskSpeedTester::isMeasuringChanged, this, showMeasurements);
    connect(&disk, &AbstractDiskSpeedTester::lastErrorChanged, this, showMeasurements);
}

void RecordingSettingsTab::showGeneral()
{
    const AppSettings& settings = state_.settings();
    // Both blockers last until the function ends. Without the one on the check box, showing the
    // setting would store it again.
    const QSignalBlocker blockLanguage(language_);
    // A stored language that is not in the table gives -1 and an empty box, and the setting stays
    // as it is.
    language_->setCurrentIndex(language_->findData(settings.appLanguage()));
    const QSignalBlocker blockCall(call_);
    call_->setChecked(settings.callEnabled());
}

void RecordingSettingsTab::showProjects()
{
    const AppSettings& settings = state_.settings();
    const std::array<bool, 4> values{settings.nleExportPremiere(), settings.nleExportResolve(),
                                     settings.nleExportFinalCut(), settings.nleExportSoMe()};
    for (std::size_t i = 0; i < projects_.size(); ++i) {
        // Keeps setChecked() from reaching the setter through toggled().
        const QSignalBlocker block(projects_[i]);
        projects_[i]->setChecked(values[i]);
    }
}

void RecordingSettingsTab::codecChanged()
{
    // The storage section follows too, since the disk estimate depends on the codec.
    showFormat();
    showStorage();
    // A speed test would compete with a running recording for the encoder, so none is started
    // then; "Measure Again" stays for later.
    if (!state_.recorder().isRecording())
        state_.encoderSpeedTester().measureIfNeeded(state_.settings().codec());
}

void RecordingSettingsTab::qualityChanged()
{
    showFormat();
    showStorage();
    // The settings announce every store of the quality; the outputs follow only a new
    // resolution or frame rate.
    const RecordingQuality& quality = state_.settings().quality();
    // Going from Low to High, for example, leaves both values equal: the rows are updated and the
    // outputs keep running untouched.
    if (quality.resolution == shownResolution_ && quality.frameRate == shownFrameRate_)
        return;
    // Noted before the outputs are reconciled, so the next announcement with the same values ends
    // at the test above.
    shownResolution_ = quality.resolution;
    shownFrameRate_ = quality.frameRate;
    outputs_.reconcileNDI();
    outputs_.reconcileDeckLink();
}

void RecordingSettingsTab::chooseFolder()
{
    // Passing the tab as context drops the answer if the tab is gone when it comes. The new path
    // shows through storagePathChanged.
    RecordingFolderChooser::choose(state_, prompts_, this);
}

QString RecordingSettingsTab::diskEstimateText() const
{
    // The estimate is for all current sources together, which is why sourcesChanged has to refresh
    // it.
    return RecordingSettingsText::diskEstimateText(state_.settings().codec(), state_.settings().quality(),
                                                   std::int64_t(state_.sources().size()));
}

// Tells whether a field's row is switched on, even while the tab itself is not on screen. The
// Format form is searched first, then Storage.
bool RecordingSettingsTab::isRowShown(const QWidget& field) const
{
    for (QFormLayout* form : {formatForm_, storageForm_}) {
        // Stays -1 when the field is not in this form, and the search goes on to the next one.
        int row = -1;
        QFormLayout::ItemRole role{};
        // Qt takes a non-const pointer here but only compares it, so the cast changes nothing.
        form->getWidgetPosition(const_cast<QWidget*>(&field), &row, &role);
        if (row >= 0)
            return form->isRowVisible(row);
    }
    // For widgets outside both forms. isVisibleTo() asks whether the field would show if the tab
    // did, so a closed window does not make it false.
    return field.isVisibleTo(this);
}

void RecordingSettingsTab::showRow(QFormLayout& form, QWidget& field, bool shown)
{
    // Hides the label together with the field and closes the gap; hiding the field alone would
    // leave its label behind.
    form.setRowVisible(&field, shown);
}

} // namespace kb
