// Cost of one level step in experiment mode through the real window, as the operator's key or the
// remote control makes it: L, the trial record into the results view and the results file, the
// progress view, the publication, and the toolkit's work until the window is idle again. Measured
// after 100 and after 10,000 records of the same trial: a step must cost the same however long the
// run has gone on. Needs a display (tests/gui/with-display.sh runs it on a virtual one).
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include "core/startup/Startup.h"
#include "ui/experiment/ExperimentPanel.h"
#include "ui/window/ControlFrame.h"

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Everything the toolkit has to do now, layout and painting included.
void settle() {
    for (int i = 0; i < 3; ++i) wxTheApp->Yield(true);
}

// A window in experiment mode in a folder of its own, its first trial started.
class SteppingWindow {
public:
    SteppingWindow() {
        char pattern[] = "/tmp/kova_step_bench_XXXXXX";
        folder_ = ::mkdtemp(pattern) ? pattern : "";
        if (folder_.empty() || ::chdir(folder_.c_str()) != 0) return;
        kova::StartupOptions startup;
        startup.sectionName = "/kova_step_bench_" + std::to_string(::getpid());
        startup.experimentMode = true;
        kova::startUp(state_, outputs_, startup);
        frame = new kova::ControlFrame(state_, outputs_);
        frame->openAtStartup();
        kova::ExperimentPanel* panel = frame->controls().experimentPanel;
        panel->subjectIdField->SetValue("bench");
        panel->subjectNoField->SetValue("1");
        panel->pressProceed();
        settle();
    }
    ~SteppingWindow() {
        if (frame) frame->Destroy();
        settle();
        ::shm_unlink(("/kova_step_bench_" + std::to_string(::getpid())).c_str());
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    // One fine step, up and down in turn so that L stays in range.
    void step() {
        frame->stepLevel(kova::FrameId::fineLevel, up_ ? kova::StepDirection::up : kova::StepDirection::down);
        up_ = !up_;
    }

    kova::ControlFrame* frame = nullptr;

private:
    std::string folder_;
    kova::EnhancementState state_;
    kova::PublicationOutputs outputs_;
    bool up_ = true;
};

void levelStep(benchmark::State& state) {
    SteppingWindow window;
    if (!window.frame) {
        state.SkipWithError("no window");
        return;
    }
    // The records before: a step writes one, as the trial's start did.
    for (int64_t i = 1; i < state.range(0); ++i) {
        window.step();
        if (i % 50 == 0) settle();
    }
    settle();
    for (auto _ : state) {
        window.step();
        settle();
    }
    state.counters["records_before"] = static_cast<double>(state.range(0));
}
BENCHMARK(levelStep)->Arg(100)->Arg(10000)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display: run it under tests/gui/with-display.sh\n");
        return 1;
    }
    setenv("GDK_GL", "disable", 0);
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, argv)) return 1;
    wxTheApp->CallOnInit();
    std::setlocale(LC_NUMERIC, "C");
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        benchmark::RunSpecifiedBenchmarks();
    }
    wxEntryCleanup();
    return 0;
}
