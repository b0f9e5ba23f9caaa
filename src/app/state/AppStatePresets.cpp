// The application state's side of show presets: the lazily made manager and the source
// part of a preset.

#include "app/state/AppState.h"

#include "app/presets/PresetManager.h"
#include "capture/video/CameraSource.h"
#include "capture/video/CaptureDeviceProvider.h"
#include "capture/video/TestPatternSource.h"
#include "capture/video/decklink/DeckLinkSource.h"
#include "capture/video/ndi/NDISource.h"
#include "log/Log.h"

#include <algorithm>

namespace kb {
namespace {

// Brings the source list in line with a preset by difference, so a source that is already there
// and still wanted is not torn down. Unwanted sources go first, then the DeckLink IDs are stored
// and the list is rebuilt, and last the missing cameras, NDI sources and test patterns are added
// one by one.
constexpr int kPresetPatternWidth = 1280;
constexpr int kPresetPatternHeight = 720;
constexpr double kPresetPatternFPS = 25;

template <typename Kind>
const Kind* sourceAs(const ManagedVideoSource& managed)
{
    // Null when the source is of another kind, which lets callers use the result as the kind test.
    // The pointer owns nothing and must not outlive the managed source.
    return dynamic_cast<const Kind*>(managed.source().get());
}

} // namespace

PresetManager& AppState::presetManager()
{
    // Made on the first call; later calls return the same object.
    if (!presetManager_)
        presetManager_ = std::make_unique<PresetManager>(*this, presetsFolder_);
    return *presetManager_;
}

void AppState::applySourcePreset(const std::vector<std::int64_t>& deckLinkIDs,
                                 const std::vector<ManualSourceRef>& manual)
{
    // The source list must not change under a running recording, so the request is dropped whole,
    // settings included.
    if (recorder_->isRecording())
        return;
    std::set<QString> wantedCameras;
    std::set<QString> wantedNDI;
    // Test patterns are matched by number alone, whereas cameras and NDI sources are matched by
    // identifier.
    std::size_t wantedPatterns = 0;
    for (const auto& ref : manual) {
        switch (ref.kind) {
        case ManualSourceRef::Kind::camera:
            wantedCameras.insert(ref.identifier);
            break;
        case ManualSourceRef::Kind::ndi:
            wantedNDI.insert(ref.identifier);
            break;
        case ManualSourceRef::Kind::testPattern:
            ++wantedPatterns;
            break;
        }
    }

    std::size_t patternsMet = 0;
    // A copy, because removing a source changes `sources_` during the walk; it also keeps each
    // source alive until the loop ends.
    const auto snapshot = sources_;
    for (const auto& managed : snapshot) {
        // A source of none of the kinds tested below stays.
        bool unwanted = false;
        if (const auto* deckLink = sourceAs<DeckLinkSource>(*managed)) {
            const std::int64_t id = deckLink->device()->persistentID();
            unwanted = std::find(deckLinkIDs.begin(), deckLinkIDs.end(), id) == deckLinkIDs.end();
        } else if (const auto* camera = sourceAs<CameraSource>(*managed)) {
            unwanted = !wantedCameras.contains(camera->deviceInfo().uniqueID);
        } else if (const auto* ndi = sourceAs<NDISource>(*managed)) {
            unwanted = !wantedNDI.contains(ndi->sourceName());
        } else if (sourceAs<TestPatternSource>(*managed)) {
            // The first ones in list order are kept: with two wanted and three present, the third
            // is removed.
            unwanted = patternsMet >= wantedPatterns;
            ++patternsMet;
        }
        if (unwanted)
            removeSource(managed->id());
    }

    settings_->setDeckLinkSourceIDs(deckLinkIDs);
    // The preset says which sources there are: an empty list stays empty.
    rebuildSourceList(DemoFill::never);

    // Counts in the live list, so additions from earlier rounds are seen and a repeated reference
    // adds no second copy.
    const auto count = [this](auto matches) {
        return std::count_if(sources_.begin(), sources_.end(), [&](const auto& managed) { return matches(*managed); });
    };
    for (const auto& ref : manual) {
        switch (ref.kind) {
        case ManualSourceRef::Kind::camera: {
            if (count([&](const ManagedVideoSource& m) {
                    const auto* camera = sourceAs<CameraSource>(m);
                    return camera && camera->deviceInfo().uniqueID == ref.identifier;
                }) > 0)
                break;
            // A camera that is not connected is logged and skipped; the rest of the preset still
            // applies.
            const auto devices = cameras_->devices();
            const auto device = std::find_if(devices.begin(), devices.end(),
                                             [&](const auto& info) { return info.uniqueID == ref.identifier; });
            if (device != devices.end())
                addCameraSource(*device);
            else
                qCInfo(Log::app, "Preset-kamera ikke tilsluttet: %s", qUtf8Printable(ref.identifier));
            break;
        }
        case ManualSourceRef::Kind::ndi:
            if (count([&](const ManagedVideoSource& m) {
                    const auto* ndi = sourceAs<NDISource>(m);
                    return ndi && ndi->sourceName() == ref.identifier;
                }) == 0)
                addNDISource(ref.identifier);
            break;
        case ManualSourceRef::Kind::testPattern:
            // With three wanted and one present, the first two references each add a pattern and
            // the third finds the number reached.
            if (std::size_t(count([](const ManagedVideoSource& m) { return sourceAs<TestPatternSource>(m) != nullptr; })) <
                wantedPatterns)
                addTestPatternSource(kPresetPatternWidth, kPresetPatternHeight, kPresetPatternFPS);
            break;
        }
    }
}

} // namespace kb
