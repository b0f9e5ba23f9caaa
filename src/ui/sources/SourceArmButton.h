#pragma once

#include "ui/kit/SymbolButton.h"

#include <memory>

namespace kb {

class ManagedVideoSource;
class RecordingCoordinator;

// The record-arm toggle of a source tile: "record.circle.fill" in red while the source is
// armed (it gets an ISO movie), "record.circle" in the secondary colour when not, with a
// tooltip saying which. A click flips the arm flag and nothing else: the press never
// reaches the tile below, enabled or not, so arming never cuts. Disabled while the
// recorder records, when it shows its state dimmed.
//
// Main thread only. The recorder must outlive the button.
class SourceArmButton final : public SymbolButton {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 14;
    static constexpr double kDisabledOpacity = 0.45;

    SourceArmButton(std::shared_ptr<ManagedVideoSource> source, RecordingCoordinator& recorder,
                    QWidget* parent = nullptr);

    static QString armedHelp();
    static QString notArmedHelp();

private:
    void refresh();

    const std::shared_ptr<ManagedVideoSource> source_;
    RecordingCoordinator& recorder_;
};

} // namespace kb
