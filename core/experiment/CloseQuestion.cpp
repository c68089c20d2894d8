/*
 * Words the close box from two facts, whether a run is in progress and how many records wait, and
 * gives no question when neither applies. A run alone offers keeping or quitting; waiting records
 * add the save button and labels that say what quitting loses.
 */
#include "core/experiment/CloseQuestion.h"

#include "core/experiment/TrialTables.h"

namespace kova {

namespace {
std::string recordsText(std::size_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }
}  // namespace

std::optional<CloseQuestion> closeQuestion(const CloseSituation& situation) {
    if (!situation.runInProgress && situation.waitingRecords == 0) return std::nullopt;
    CloseQuestion question;
    question.keepLabel = "Keep the program open";
    // Stays empty without a run, so the message then begins directly with the number of records.
    const std::string run = situation.runInProgress ? "A run is in progress (trial " +
                                                          std::to_string(situation.trialNumber) + " of " +
                                                          std::to_string(situation.trialsInRun) + "): closing ends it.\n"
                                                    : std::string();
    // Only a run in progress gets here, since the first return took the case with neither. The
    // save label stays empty, which means two buttons.
    if (situation.waitingRecords == 0) {
        question.message = run + "Close the program?";
        question.quitLabel = "End the run and quit";
        return question;
    }
    const std::string records = recordsText(situation.waitingRecords);
    question.message = run + records + " cannot be written to the results file yet (the disk refuses them).\n" +
                       "Keep the program open and it goes on trying; or save them to a file of your choice; or quit "
                       "and lose them.";
    question.keepLabel = "Keep the program open and go on trying";
    question.saveLabel = "Save the " + records + " to a file\u2026";
    question.quitLabel = "Quit and lose " + records;
    return question;
}

}  // namespace kova
