// A state at its start-up defaults publishing into a section of the test's own, seen through a
// mapping as another process sees it, with a fresh folder as the working directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/startup/Startup.h"
#include "core/state/EnhancementState.h"
#include "tests/support/TestFiles.h"

namespace kova::test {

class PrivateSectionTest : public ::testing::Test {
protected:
    explicit PrivateSectionTest(const std::string& tag) : name(tag) {}

    // Opens the section as the program does at start-up and maps it; a fatal failure when either
    // cannot be done (check HasFatalFailure() after the call).
    void openSection() {
        prepareStartupState(state);
        openSectionAtStartup(outputs, name.str());
        ASSERT_NE(outputs.sectionHandle, nullptr);
        sectionView = std::make_unique<SectionView>(name.str());
        view = sectionView->data();
        ASSERT_NE(view, nullptr);
    }

    TemporaryWorkDir workDir;
    PrivateSectionName name;
    EnhancementState state;
    PublicationOutputs outputs;
    std::unique_ptr<SectionView> sectionView;
    char* view = nullptr;
};

}  // namespace kova::test
