#include "core/files/SetupFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/commands/FormattedText.h"
#include "core/platform/CheckedOpen.h"
#include "core/files/ReplaceFile.h"
#include "core/text/LeadingInteger.h"

namespace kova {

namespace {
constexpr int kWindowCells = kWindowSize * kWindowSize;
constexpr double kNoValueYet = 8.0;

// Line n of a window block is window cell (n div 8, n mod 8): column by column.
int cellColumn(int n) { return n / kWindowSize; }
int cellRow(int n) { return n % kWindowSize; }

void progressText(std::FILE* progress, const char* text) {
    if (progress) std::fputs(text, progress);
}

void announceWrite(std::FILE* progress, const std::string& path, const std::string& what) {
    if (!progress) return;
    // The path is printed as plain text, never as a format.
    std::fputs("I am going to write coefficients to file ", progress);
    std::fputs(path.c_str(), progress);
    std::fputs(what.c_str(), progress);
}

void appendWindow(std::string& text, const EnhancementState& s, int m, const char* format) {
    for (int n = 0; n < kWindowCells; ++n) text += formatNumber(format, windowCell(s, m, cellColumn(n), cellRow(n)));
}

// Numbers of one read operation: a read that fails gives the last good value (8.0 before any). A
// number that is not finite ("nan", "inf", 1e999) counts as unreadable: no limit or cell code can
// hold it.
class NumberReader {
public:
    explicit NumberReader(std::FILE* file) : file_(file) {}
    double next() {
        readInto(last_);
        return last_;
    }
    // A value read straight into its field: the field keeps its value when the read fails.
    void readInto(double& field) {
        double value = 0.0;
        if (std::fscanf(file_, "%lf", &value) == 1 && std::isfinite(value)) field = value;
    }

private:
    std::FILE* file_;
    double last_ = kNoValueYet;
};

std::error_code finishWrite(std::error_code error, std::FILE* progress) {
    if (!error) progressText(progress, "Wrote Reloadable File\n");
    return error;
}

// A file that opens but then fails to read (an I/O error) counts as unreadable too.
std::error_code readingError(std::FILE* file) {
    return std::ferror(file) ? std::error_code(errno ? errno : EIO, std::generic_category()) : std::error_code();
}

}  // namespace

std::error_code writeMatrixFile(const EnhancementState& s, const std::string& path, std::FILE* progress) {
    announceWrite(progress, path, " from the matrix of type " + std::to_string(s.editTarget) + "\n");
    std::string text;
    appendWindow(text, s, s.editTarget, "%1.2lf\n");
    return finishWrite(replaceFileContents(path, text), progress);
}

std::error_code writeSetupFile(const EnhancementState& s, const std::string& path, std::FILE* progress) {
    announceWrite(progress, path, " from both matrices and coefficients\n");
    std::string text;
    appendWindow(text, s, kIntra, "%1.2f\n");
    appendWindow(text, s, kInter, "%1.2f\n");
    text += formatNumber("%1.1lf\n", s.levelL);
    text += formatNumber("%1.1lf\n", s.factorK);
    return finishWrite(replaceFileContents(path, text), progress);
}

std::error_code readMatrixFile(EnhancementState& s, const std::string& path) {
    std::error_code opening;
    const UniqueFile file = openRegularFileForReading(path, opening);
    if (!file) return opening;
    NumberReader reader(file.get());
    auto loaded = s.matrices;  // taken over only when the whole file was read
    const int other = otherMatrix(s.editTarget);
    for (int n = 0; n < kWindowCells; ++n) {
        const double value = reader.next();
        loaded[s.editTarget].window(cellColumn(n), cellRow(n)) = value;
        if (s.changeBoth) loaded[other].window(cellColumn(n), cellRow(n)) = value;
    }
    if (const std::error_code error = readingError(file.get())) return error;
    s.matrices = loaded;
    s.backupValid[s.editTarget] = false;
    if (s.changeBoth) s.backupValid[other] = false;
    return {};
}

std::error_code readSetupFile(EnhancementState& s, const std::string& path, std::FILE* progress) {
    progressText(progress, " into both matrices and coefficients\n");
    std::error_code opening;
    const UniqueFile file = openRegularFileForReading(path, opening);
    if (!file) return opening;
    NumberReader reader(file.get());
    auto loaded = s.matrices;  // taken over only when the whole file was read
    double levelL = s.levelL, factorK = s.factorK;
    for (int m : {kIntra, kInter})
        for (int n = 0; n < kWindowCells; ++n) loaded[m].window(cellColumn(n), cellRow(n)) = reader.next();
    reader.readInto(levelL);
    reader.readInto(factorK);
    if (const std::error_code error = readingError(file.get())) return error;
    s.matrices = loaded;
    s.levelL = levelL;
    s.factorK = factorK;
    s.backupValid[kIntra] = false;
    s.backupValid[kInter] = false;
    progressText(progress, "Read Reloadable File\n");
    return {};
}

SpinPositions spinPositionsForLevel(double levelL) {
    // With its sign, unlike the level labels.
    const PointParts parts = splitAtPoint(formatNumber("%1.1lf", levelL));
    // A level of hundreds of digits saturates instead of overflowing.
    return {parseSaturatedInt32(parts.integer), parseSaturatedInt32(parts.fraction)};
}

}  // namespace kova
