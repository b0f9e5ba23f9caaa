// Typing a marker name in the Markers settings tab: each keystroke stores the whole
// marker list of nine presets in a real settings file (written through to disk as the
// application writes it), and the tab updates its rows in place. The figure is the wall
// time from the key press until the tab has shown the stored list, per keystroke.
//
// Target: median ≤ 8 ms per keystroke.
#include "StudioFixture.h"

#include "app/state/AppState.h"
#include "platform/UserDefaults.h"
#include "ui/settings/MarkerRow.h"
#include "ui/settings/MarkerSettingsTab.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kTargetMedianMs = 8;

std::vector<double>& keystrokeMs()
{
    static std::vector<double> all;
    return all;
}

void BM_MarkerNameKeystroke(benchmark::State& state)
{
    kb::test::StudioFixture fixture{kb::test::StudioFixture::Options{false}};
    kb::AppSettings& settings = fixture.state().settings();
    std::vector<kb::MarkerDefinition> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back({QUuid::createUuid(), "Marker " + std::to_string(i + 1), kb::kAllMarkerColors[std::size_t(i % 6)]});
    settings.setMarkerDefinitions(nine);
    kb::MarkerSettingsTab tab(fixture.state());
    tab.resize(560, 900);
    tab.show();
    QApplication::setActiveWindow(&tab);
    QLineEdit& field = tab.rows()[4]->nameField();
    field.setFocus();
    field.end(false);
    QCoreApplication::processEvents();

    bool grow = true;
    for (auto _ : state) {
        // A word typed and taken back again, so the name stays short however long it runs.
        const auto start = std::chrono::steady_clock::now();
        if (grow)
            QTest::keyClick(&field, Qt::Key_A);
        else
            QTest::keyClick(&field, Qt::Key_Backspace);
        const auto end = std::chrono::steady_clock::now();
        keystrokeMs().push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (field.text().size() >= 24)
            grow = false;
        else if (field.text().size() <= 8)
            grow = true;
    }
    state.counters["settings_file_bytes"] = double(QFileInfo(fixture.rig().defaults.path()).size());
    state.counters["written_to_disk"] = fixture.rig().defaults.writesToDisk() ? 1 : 0;
}
BENCHMARK(BM_MarkerNameKeystroke)->Unit(benchmark::kMillisecond)->Iterations(400);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("KESTRELBLOOM_AUDIO_BACKEND", "virtual", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::vector<double> times = keystrokeMs();
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    std::printf("\nMarker name keystroke (whole list stored, %zu keystrokes): median %.3f ms, 95th percentile "
                "%.3f ms (target median <= %.0f ms: %s)\n",
                times.size(), median, p95, kTargetMedianMs, median <= kTargetMedianMs ? "met" : "NOT met");
    return 0;
}
