// The progress view beside the experiment panel during a run against the player simulator: its
// text lines follow the trial starts and the subject's steps, and its model keeps the staircase.
// With KOVA_SHOT=<file.png> set, the window is also saved as a picture for a look by eye.
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include "ExperimentFixture.h"
#include "ui/experiment/TrialProgressView.h"

namespace kova::test {

namespace {

void saveWindowPicture(wxWindow* window, const char* path) {
    window->Update();
    const wxRect rect = window->GetScreenRect();
    wxBitmap picture(rect.GetSize());
    wxMemoryDC memory(picture);
    wxScreenDC screen;
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    memory.SelectObject(wxNullBitmap);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(picture.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
}

}  // namespace

TEST_F(PlayerExperimentTest, ProgressViewFollowsTrialsAndSteps) {
    TrialProgressView* view = panel()->progressView;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetParent(), frame->controls().content);
    EXPECT_EQ(view->GetPosition(), wxPoint(665, 10));
    EXPECT_EQ(view->GetSize(), wxSize(215, 490));
    EXPECT_EQ(view->lines(), std::vector<std::string>{"No trial yet"});

    enterSubject("P07", "1");
    proceed();
    EXPECT_EQ(view->lines()[0], "Trial 1 of 17");
    EXPECT_EQ(view->lines()[3], "Time left \u2014");

    proceed();
    std::vector<std::string> lines = view->lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Trial 2 of 17");
    EXPECT_EQ(lines[1], "Video 21 low_action");
    EXPECT_EQ(lines[2], "plain");
    EXPECT_TRUE(lines[3] == "Time left 120 s" || lines[3] == "Time left 119 s") << lines[3];
    EXPECT_EQ(lines[4], "L -20.0");
    EXPECT_EQ(lines[5], "Step 3");
    EXPECT_EQ(lines[6], "Reversals 0");
    ASSERT_EQ(view->progress().samples().size(), 1u) << "trial 1's staircase is forgotten";

    spinUp(frame->controls().coarseLevelSpin);
    spinDown(frame->controls().coarseLevelSpin);
    lines = view->lines();
    EXPECT_EQ(lines[4], "L -20.0");
    EXPECT_EQ(lines[6], "Reversals 1");
    const std::vector<ProgressSample>& samples = view->progress().samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[1].level, -17.0);
    EXPECT_EQ(samples[2].level, -20.0);
    ASSERT_EQ(view->progress().reversals().size(), 1u);
    EXPECT_EQ(view->progress().reversals()[0].level, -17.0);

    // The view's own ticks run beside the trial and leave the trial timer as it was armed.
    pumpEvents(3 * TrialProgressView::kRefreshMs);
    EXPECT_TRUE(panel()->trialTimer.IsRunning());
    EXPECT_EQ(panel()->trialTimer.GetInterval(), 120000);

    if (const char* shot = std::getenv("KOVA_SHOT")) {
        for (int i = 0; i < 4; ++i) spinUp(frame->controls().coarseLevelSpin);
        for (int i = 0; i < 3; ++i) spinDown(frame->controls().coarseLevelSpin);
        spinUp(frame->controls().coarseLevelSpin);
        pumpEvents(500);
        saveWindowPicture(frame, shot);
    }
}

}  // namespace kova::test
