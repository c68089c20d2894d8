/*
 * Checks the clips of a study on disk and words the result as a table, a summary line or a yes or
 * no. checkClips makes one finding per clip: stat comes first, then the caller's decoder for
 * regular files, then the length against what the trial needs. The other functions only read those
 * findings, so showing a result again touches neither the disk nor the decoder.
 */
#include "core/experiment/ClipCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>


namespace kova {

namespace {

// Rounds for display only; the verdict compares the unrounded seconds.
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

const char* verdictName(ClipVerdict verdict) {
    switch (verdict) {
        case ClipVerdict::ready: return "ready";
        case ClipVerdict::missing: return "MISSING";
        case ClipVerdict::notRegular: return "NOT A FILE";
        case ClipVerdict::doesNotDecode: return "DOES NOT DECODE";
        case ClipVerdict::tooShort: return "TOO SHORT";
    }
    return "?";
}

}  // namespace

std::vector<ClipFinding> checkClips(const std::string& folder, const ClipProber& probe, const Study& study) {
    std::vector<ClipFinding> findings;
    // An empty folder leaves the clip's path as it is, and a slash already there is not doubled:
    // "clips" and "clips/" both give "clips/C:/video/21.VOB".
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const StudyClip& clip : study.clips) {
        // Starts out as ready; the branches below change the verdict only when they find a
        // problem.
        ClipFinding finding;
        finding.video = clip.number;
        finding.path = clip.file;
        finding.seekSeconds = clip.seekSeconds;
        const bool training = clip.number == study.trainingClip;
        // A test clip must last from its seek point to the trial's end: a seek of 30 s and a trial
        // of 60 s need 90 s. Zero marks the training clip, and clipTable relies on that.
        finding.neededSeconds = training ? 0.0 : clip.seekSeconds + static_cast<double>(study.trialSeconds);
        const std::string file = prefix + finding.path;
        struct stat status {};
        // Any failure of stat counts as missing, a dangling link or a forbidden folder included;
        // the detail carries the system's reason.
        if (::stat(file.c_str(), &status) != 0) {
            finding.verdict = ClipVerdict::missing;
            finding.detail = std::strerror(errno);
        } else if (!S_ISREG(status.st_mode)) {
            finding.verdict = ClipVerdict::notRegular;
            finding.detail = S_ISDIR(status.st_mode) ? "a folder" : "not a regular file";
        } else {
            const ClipProbe probed = probe(file);
            finding.seconds = probed.seconds;
            if (!probed.decodes) {
                finding.verdict = ClipVerdict::doesNotDecode;
                finding.detail = probed.problem.empty() ? "no picture of it decodes" : probed.problem;
            } else if (!training && probed.seconds < finding.neededSeconds) {
                // An unknown length is 0 and falls below any positive need, so a test clip that
                // decodes without telling its length ends here too. A length equal to the need
                // passes.
                finding.verdict = ClipVerdict::tooShort;
                finding.detail = "lasts " + secondsText(probed.seconds) + ", needs " + secondsText(finding.neededSeconds);
            }
        }
        findings.push_back(std::move(finding));
    }
    return findings;
}

// An empty list counts as ready, and clipSummary agrees with "all 0 clips ready".
bool allClipsReady(const std::vector<ClipFinding>& findings) {
    for (const ClipFinding& finding : findings)
        if (finding.verdict != ClipVerdict::ready) return false;
    return true;
}

std::string clipTable(const std::vector<ClipFinding>& findings) {
    std::string table = "clip             seek    length    needed  verdict\n";
    for (const ClipFinding& f : findings) {
        char row[256];
        // The dash covers both a length the decoder could not tell and a file that never reached
        // the decoder.
        const std::string length = f.seconds > 0 ? secondsText(f.seconds) : "-";
        const std::string needed = f.neededSeconds > 0 ? secondsText(f.neededSeconds) : "(training)";
        std::snprintf(row, sizeof row, "%-15s %5d %9s %10s  %s%s%s\n", f.path.c_str(), static_cast<int>(f.seekSeconds),
                      length.c_str(), needed.c_str(), verdictName(f.verdict), f.detail.empty() ? "" : ": ",
                      f.detail.c_str());
        table += row;
    }
    return table + clipSummary(findings) + "\n";
}

std::string clipSummary(const std::vector<ClipFinding>& findings) {
    // The first few problems in full; the table has them all.
    constexpr int kNamed = 3;
    std::string bad;
    int count = 0;
    for (const ClipFinding& f : findings) {
        std::string what;
        switch (f.verdict) {
            // This continues the for loop, so a ready clip is neither counted nor named.
            case ClipVerdict::ready: continue;
            case ClipVerdict::missing: what = "is missing"; break;
            case ClipVerdict::notRegular: what = "is " + f.detail; break;
            case ClipVerdict::doesNotDecode: what = "does not decode (" + f.detail + ")"; break;
            case ClipVerdict::tooShort: what = f.detail; break;
        }
        // The count goes on past the named ones: five bad clips give three names and then "; and 2
        // more".
        if (++count <= kNamed) bad += (bad.empty() ? "" : "; ") + f.path + " " + what;
    }
    const std::string total = std::to_string(findings.size());
    if (count == 0) return "all " + total + " clips ready";
    if (count > kNamed) bad += "; and " + std::to_string(count - kNamed) + " more";
    return std::to_string(count) + " of " + total + " clips not usable: " + bad;
}

}  // namespace kova
