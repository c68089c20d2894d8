// The tables for R, Python and spreadsheets: RFC 4180 fields that survive any Subject ID, one
// summary row per trial and one row per record for several subjects stacked, numbers with the
// precision they carry, and a long table from which the threshold can be recomputed.

#include "analysis/ResultsFile.h"
#include "analysis/StaircaseSummary.h"
#include "analysis/StaircaseTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kova {
namespace {

using Row = std::vector<std::string>;

// A strict RFC 4180 reader, as a researcher's CSV library reads the tables.
std::vector<Row> readCsv(const std::string& csv) {
    std::vector<Row> rows;
    Row row;
    std::string field;
    bool quoted = false, inQuotes = false, atFieldStart = true;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            EXPECT_TRUE(atFieldStart) << "quote inside an unquoted field at " << i;
            inQuotes = quoted = true;
            atFieldStart = false;
        } else if (c == ',' || c == '\n') {
            row.push_back(field);
            field.clear();
            quoted = false;
            atFieldStart = true;
            if (c == '\n') {
                rows.push_back(row);
                row.clear();
            }
        } else {
            EXPECT_FALSE(quoted) << "text after a closing quote at " << i;
            field += c;
            atFieldStart = false;
        }
    }
    EXPECT_FALSE(inQuotes) << "unterminated quoted field";
    EXPECT_TRUE(field.empty() && row.empty()) << "last row without its line end";
    return rows;
}

ResultsFile parsed(std::string_view text) {
    ResultsRead read = parseResultsText(text);
    EXPECT_TRUE(read.ok()) << read.error->text();
    return read.file;
}

TEST(StaircaseTables, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const std::pair<std::string, std::string> cases[] = {
        {"S01", "S01"},
        {"", ""},
        {"S01 <pilot> & \"A\"", "\"S01 <pilot> & \"\"A\"\"\""},
        {"a,b", "\"a,b\""},
        {"\"", "\"\"\"\""},
        {"line\rend", "\"line\rend\""},
        {"line\nend", "\"line\nend\""},
        {" padded ", "\" padded \""},
        {"M\xC3\xBCller; P07", "M\xC3\xBCller; P07"},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(csvField(text), field) << text;
}

TEST(StaircaseTables, AnySubjectIdRoundTripsThroughBothTables) {
    for (const std::string subject : {"S01 <pilot> & \"A\"", "a,b", "\"quoted\"", " x", "tab\there", "cr\rinside",
                                      "=1+1", "", "M\xC3\xBCller"}) {
        SCOPED_TRACE(subject);
        ResultsFile file = parsed("sID=" + subject + "\nsequence=7\n" +
                                  "n=2,v=21,t=4,l=-20.000000,ring=no,video_type=low_action\n"
                                  "n=2,v=21,t=2400,l=-17.000000,ring=no,video_type=low_action\n");
        ASSERT_EQ(file.subjectId, subject);
        for (const std::string& csv :
             {staircaseCsv({summariseSubject(file)}), staircaseStepsCsv({summariseSubject(file)})}) {
            const std::vector<Row> rows = readCsv(csv);
            ASSERT_GE(rows.size(), 2u);
            for (std::size_t r = 1; r < rows.size(); ++r) {
                ASSERT_EQ(rows[r].size(), rows[0].size());
                EXPECT_EQ(rows[r][0], subject);
                EXPECT_EQ(rows[r][1], "7");
            }
        }
    }
}

const char* const kSubjectA =
    "sID=A\nsequence=3\n"
    "n=1,v=10,t=2,l=0.000000,ring=yes,video_type=training\n"
    "n=2,v=21,t=4,l=-20.000000,ring=no,video_type=low_action\n"
    "n=2,v=21,t=2400,l=-17.000000,ring=no,video_type=low_action\n"
    "n=2,v=21,t=4800,l=-14.000000,ring=no,video_type=low_action\n"
    "n=2,v=21,t=5000,l=-14.000000,ring=no,video_type=low_action\n"
    "n=2,v=21,t=7000,l=-17.000000,ring=no,video_type=low_action\n"
    "n=2,v=21,t=9000,l=-15.000000,ring=no,video_type=low_action\n"
    "n=2,v=21,t=9900,l=-17.000000,ring=no,video_type=low_action\n"
    "n=2,v=21,t=12500,l=-16.900000,ring=no,video_type=low_action\n"
    "n=2,v=21,t=121000,l=-15.900000,ring=no,video_type=low_action\n";
const char* const kSubjectB =
    "sID=B, pilot\nsequence=12\n"
    "n=1,v=10,t=3,l=0.000000,ring=yes,video_type=training\n"
    "n=1,v=10,t=2000,l=0.100000,ring=yes,video_type=training\n";

TEST(StaircaseTables, SeveralSubjectsStackInOrder) {
    const std::vector<SubjectStaircases> subjects = {summariseSubject(parsed(kSubjectA)),
                                                     summariseSubject(parsed(kSubjectB))};
    EXPECT_EQ(staircaseCsv(subjects),
              "subject,sequence,trial,video,content_type,ring,start_level,final_level,steps,reversals,threshold_last4,"
              "threshold_abs_last4,duration_s,ended,flags\n"
              "A,3,1,10,training,yes,0,0,0,0,,,,,incomplete_run\n"
              "A,3,2,21,low_action,no,-20,-16.9,7,3,,,,,clip_order;incomplete_run\n"
              "\"B, pilot\",12,1,10,training,yes,0,0.1,1,0,,,,,incomplete_run\n");
    // The reversal is flagged on the last record holding the level turned at: at t=5000 the level
    // is still -14, and the next change goes down. The fine step up at the end is no turn, and the
    // step after the trial's 120 s is listed but counted nowhere.
    EXPECT_EQ(staircaseStepsCsv(subjects),
              "subject,sequence,trial,video,content_type,ring,t_ms,level,step_size,direction,reversal,reversal_number,"
              "step,in_trial\n"
              "A,3,1,10,training,yes,2,0,,start,0,,start,1\n"
              "A,3,2,21,low_action,no,4,-20,,start,0,,start,1\n"
              "A,3,2,21,low_action,no,2400,-17,3,up,0,,coarse up,1\n"
              "A,3,2,21,low_action,no,4800,-14,3,up,0,,coarse up,1\n"
              "A,3,2,21,low_action,no,5000,-14,0,none,1,1,none,1\n"
              "A,3,2,21,low_action,no,7000,-17,3,down,1,2,coarse down,1\n"
              "A,3,2,21,low_action,no,9000,-15,2,up,1,3,coarse up,1\n"
              "A,3,2,21,low_action,no,9900,-17,2,down,0,,coarse down,1\n"
              "A,3,2,21,low_action,no,12500,-16.9,0.1,up,0,,fine up,1\n"
              "A,3,2,21,low_action,no,121000,-15.9,1,up,0,,coarse up,0\n"
              "\"B, pilot\",12,1,10,training,yes,3,0,,start,0,,start,1\n"
              "\"B, pilot\",12,1,10,training,yes,2000,0.1,0.1,up,0,,fine up,1\n");
    // No subjects: the header row alone, so that stacking scripts still find the columns.
    EXPECT_EQ(readCsv(staircaseCsv({})).size(), 1u);
    EXPECT_EQ(readCsv(staircaseStepsCsv({})).size(), 1u);
}

// The long table of a whole realistic run: one row per record in file order, and the summary's
// threshold is the mean level of the last four rows flagged as reversals.
TEST(StaircaseTables, TheLongTableAgreesWithTheSummary) {
    std::ifstream in(std::string(KOVA_TEST_DATA_DIR) + "/staircase_S01.results", std::ios::binary);
    ASSERT_TRUE(in);
    const ResultsFile file = parsed(std::string(std::istreambuf_iterator<char>(in), {}));
    const SubjectStaircases subject = summariseSubject(file);
    const std::vector<Row> steps = readCsv(staircaseStepsCsv({subject}));
    const std::vector<Row> summary = readCsv(staircaseCsv({subject}));
    ASSERT_EQ(steps.size(), file.records.size() + 1);
    ASSERT_EQ(summary.size(), subject.trials.size() + 1);

    std::map<std::string, std::vector<double>> reversalLevels;  // by trial
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        const Row& row = steps[i + 1];
        EXPECT_EQ(row[0], "S01 <pilot> & \"A\"");
        EXPECT_EQ(row[2], std::to_string(file.records[i].trial));
        EXPECT_EQ(row[6], std::to_string(file.records[i].timeMs));
        EXPECT_EQ(std::stod(row[7]), file.records[i].level);  // nothing lost to the shorter form
        if (row[10] == "1") reversalLevels[row[2]].push_back(std::stod(row[7]));
    }
    int withThreshold = 0;
    for (std::size_t t = 1; t < summary.size(); ++t) {
        const Row& row = summary[t];
        const std::vector<double>& levels = reversalLevels[row[2]];
        EXPECT_EQ(row[9], std::to_string(levels.size())) << "trial " << row[2];
        if (row[10].empty()) {
            EXPECT_LT(levels.size(), 4u);
            continue;
        }
        ++withThreshold;
        ASSERT_GE(levels.size(), 4u);
        const double mean = (levels[levels.size() - 1] + levels[levels.size() - 2] + levels[levels.size() - 3] +
                             levels[levels.size() - 4]) / 4;
        EXPECT_NEAR(std::stod(row[10]), mean, 1e-9) << "trial " << row[2];
        EXPECT_LE(row[10].size(), 12u) << row[10];  // no binary noise such as 11.274999999999999
    }
    EXPECT_GT(withThreshold, 10);
}

}  // namespace
}  // namespace kova
