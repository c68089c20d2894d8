/*
 * Checks the shared section from both ends: SharedSection and publishWeights create, grow and
 * write it, while SectionReader, parseSharedBlock and readValueFiles take the values back out.
 * Each test that needs a section makes its own PrivateSectionName, then changes the object behind
 * the code's back (its size, mode, owner, or a link in its place) and looks at what the next open,
 * write or read does. Error codes are false on success, so EXPECT_FALSE around a write or a
 * publication means that it worked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/startup/Startup.h"
#include "core/state/EnhancementState.h"
#include "decoder/BlockReader.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

// Opens without O_CREAT, so looking can't bring a missing section into being; in that case the
// test is marked failed and the returned status is all zeros.
struct stat statusOf(const std::string& name) {
    struct stat status {};
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0) << name;
    if (fd >= 0) {
        ::fstat(fd, &status);
        ::close(fd);
    }
    return status;
}

// Creates the section as another process would, with a size of its own.
void createForeign(const std::string& name, off_t size) {
    // O_EXCL makes this fail if the name is already taken, so the size set below is known to
    // belong to a fresh object.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(SharedSection, CreatesWithMode0600WhateverTheUmask) {
    test::PrivateSectionName name("mode");
    // Under this mask a creation mode of 0600 comes out as 0400, so the expected 0600 can't come
    // from the creation mode alone. The mask belongs to the whole process and is put back before
    // the first ASSERT, which could leave the test early.
    const mode_t previous = ::umask(0277);  // would take the owner's write bit
    std::error_code error;
    auto section = SharedSection::createOrOpen(name.str(), error);
    ::umask(previous);
    ASSERT_NE(section, nullptr) << error;
    const struct stat status = statusOf(name.str());
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, static_cast<off_t>(kSectionSize));
    EXPECT_EQ(section->name(), name.str());
}

TEST(SharedSection, OpensAnExistingSectionGrowingButNeverShrinkingIt) {
    // Two sizes below kSectionSize, which must grow to it, and one above, which must stay at 4096.
    for (const off_t foreignSize : {off_t{0}, off_t{100}, off_t{4096}}) {
        SCOPED_TRACE(foreignSize);
        test::PrivateSectionName name("open");
        createForeign(name.str(), foreignSize);
        std::error_code error;
        auto section = SharedSection::createOrOpen(name.str(), error);
        ASSERT_NE(section, nullptr) << error;
        EXPECT_EQ(statusOf(name.str()).st_size, std::max<off_t>(foreignSize, kSectionSize));
    }
}

TEST(SharedSection, TwoHandlesShareTheBlockAndItOutlivesThem) {
    test::PrivateSectionName name("share");
    std::error_code error;
    {
        auto writer = SharedSection::createOrOpen(name.str(), error);
        auto other = SharedSection::createOrOpen(name.str(), error);
        ASSERT_TRUE(writer && other);
        // Six bytes take the closing zero along. The later write of two bytes carries none and
        // replaces just the first two letters, so "HEllo" shows that both handles reach the same
        // memory and that a short write leaves the rest alone.
        ASSERT_FALSE(writer->write("hello", 6));
        test::SectionView view(name.str());
        EXPECT_STREQ(view.data(), "hello");
        ASSERT_FALSE(other->write("HE", 2));
        EXPECT_STREQ(view.data(), "HEllo");
    }
    // Not unlinked when the handles go: the next opener finds the contents.
    auto again = SharedSection::createOrOpen(name.str(), error);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(test::SectionView(name.str()).data(), "HEllo");
}

using test::runAsNobody;

// Linux shows shared memory objects as files under /dev/shm. The name brings its own leading
// slash, so the two parts are simply joined.
std::string shmPath(const test::PrivateSectionName& name) { return "/dev/shm" + name.str(); }

// Another user's section, whatever its mode and size, is neither written nor grown: that user could
// rewrite what the decoder reads, or cut the section short under the writer.
TEST(SharedSection, AnotherUsersSectionIsRefusedAndLeftAlone) {
    struct Case {
        const char* mode;
        int size;
    };
    // One section is too small, one larger than needed, and one has exactly the right size and
    // mode. The test runs as root, which mode bits don't keep out, so the last case has to be
    // refused on ownership.
    for (const Case c : {Case{"666", 100}, Case{"666", 2048}, Case{"600", 1024}}) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.size));
        test::PrivateSectionName name("foreign");
        if (!runAsNobody("printf foreign >" + shmPath(name) + " && truncate -s " + std::to_string(c.size) + " " +
                         shmPath(name) + " && chmod " + c.mode + " " + shmPath(name)))
            GTEST_SKIP() << "needs root and runuser to act as the user nobody";
        // Taken before the first attempt to open; comparing whole contents at the end catches a
        // change of length as well as of bytes.
        const std::string before = test::readWholeFile(shmPath(name));

        std::error_code error;
        EXPECT_EQ(SharedSection::createOrOpen(name.str(), error), nullptr);
        EXPECT_EQ(error, SectionRefusal::anotherUsers);
        const std::string refusal = sectionRefusalLine(name.str(), error);
        EXPECT_NE(refusal.find("belongs to another user"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(name.str()), std::string::npos) << refusal;

        // At start-up: no handle, the reason kept for the window and the run log, and the
        // publications that follow fail like any missing section, leaving the bytes as they were.
        EnhancementState state;
        PublicationOutputs outputs;
        prepareStartupState(state);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        openSectionAtStartup(outputs, name.str());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), refusal + "\n");
        EXPECT_EQ(outputs.sectionHandle, nullptr);
        EXPECT_EQ(outputs.sectionRefusal, refusal);
        EXPECT_TRUE(publishWeights(state, outputs));  // refused: nothing written
        EXPECT_EQ(test::readWholeFile(shmPath(name)), before);
        EXPECT_EQ(statusOf(name.str()).st_uid, 65534u);
    }
}

TEST(SharedSection, OurOwnSectionWithALooseModeIsTakenAndGetsMode0600) {
    test::PrivateSectionName name("loose");
    const int fd = ::shm_open(name.str().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Set with fchmod because the mode given to shm_open is cut down by the umask, which commonly
    // would turn 0666 into 0644.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
    std::error_code error;
    auto section = SharedSection::createOrOpen(name.str(), error);
    ASSERT_NE(section, nullptr) << error;
    EXPECT_FALSE(error);
    EXPECT_EQ(statusOf(name.str()).st_mode & 07777, 0600u);
}

// Another process of ours (or the decoder) cuts the section short between two publications: the
// next publication grows it back and writes, and nothing faults.
TEST(SharedSection, APublicationIntoAShrunkenSectionDoesNotFault) {
    test::PrivateSectionName name("shrunk");
    EnhancementState state;
    PublicationOutputs outputs;
    prepareStartupState(state);
    openSectionAtStartup(outputs, name.str());
    ASSERT_NE(outputs.sectionHandle, nullptr);
    EXPECT_FALSE(publishWeights(state, outputs));
    // An empty section has lost all its text; one of 300 bytes still holds the start of the old
    // block. Raising levelL each round gives the publication new text, which must then match the
    // publisher's own copy in sharedBlockText.
    for (const off_t size : {off_t{0}, off_t{300}}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(test::cutSection(name.str(), size));
        state.levelL += 1.0;
        EXPECT_FALSE(publishWeights(state, outputs));
        EXPECT_EQ(statusOf(name.str()).st_size, static_cast<off_t>(kSectionSize));
        EXPECT_EQ(blockText(test::SectionView(name.str()).data()), std::string(outputs.sharedBlockText));
    }
}

TEST(OpenSectionAtStartup, ReportsACreationFailureOnStandardOutput) {
    EnhancementState state;
    PublicationOutputs outputs;
    ::testing::internal::CaptureStdout();
    // A name with further slashes after the first is turned down by shm_open with EINVAL, the
    // number expected in the message.
    openSectionAtStartup(outputs, "/kova/not/a/valid/name");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(outputs.sectionHandle, nullptr);
    EXPECT_EQ(out, "Could not create file mapping object (" + std::to_string(EINVAL) + ").\n");

    test::PrivateSectionName name("startup");
    ::testing::internal::CaptureStdout();
    // Uses the same outputs as the failed attempt: a refusal must not stand in the way of a later
    // successful opening.
    openSectionAtStartup(outputs, name.str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(outputs.sectionHandle, nullptr);
}

// A symbolic link at the section's name is never followed, and the number on standard output comes
// with what it means and what to do on standard error.
TEST(OpenSectionAtStartup, ALinkAtTheNameIsSaidAsOneWithWhatToDo) {
    test::PrivateSectionName name("link");
    const std::string file = "/dev/shm" + name.str();
    // The target exists and can be opened, so a followed link would not end in ELOOP; the error
    // has to come from the link itself.
    ASSERT_EQ(::symlink("/dev/null", file.c_str()), 0);
    PublicationOutputs outputs;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    openSectionAtStartup(outputs, name.str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::unlink(file.c_str());
    EXPECT_EQ(outputs.sectionHandle, nullptr);
    EXPECT_EQ(out, "Could not create file mapping object (" + std::to_string(ELOOP) + ").\n");
    EXPECT_EQ(err, "Cannot open the shared section " + name.str() +
                       ": it is a symbolic link, which is never followed; remove it (rm " + file + ") and start again\n");
}

TEST(ParseSharedBlock, ReadsHeadersAndFixedSlots) {
    struct Case {
        const char* header;
        PublishedValues expected;
    };
    // Each header is 12 bytes long, so the weights start at the same place in all modes. Ring mode
    // has one number where the others have two and fills the gap with newlines: 2 + 4 + 4 + 2
    // bytes for "4\n", "016\n", four newlines and "1\n".
    const Case cases[] = {
        {"2\n012\n340\n1\n", {2, 12, 340, 0, 1, {}}},
        {"4\n016\n\n\n\n\n1\n", {4, 0, 0, 16, 1, {}}},
        {"0\n-05\n999\n0\n", {0, -5, 999, 0, 0, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        char block[kSectionSize] = {};
        std::string text = c.header;
        // Each slot is five characters wide. Slots 5 and 6 use all five and have no newline, so
        // the text there runs "12.00200.0"; it reads as 12 and 200 only if slots are cut by
        // position and not by looking for line ends.
        for (int k = 0; k < 128; ++k) text += k == 5 ? "12.00" : k == 6 ? "200.0" : k % 2 ? "1.50\n" : "0.00\n";
        text += "\n";
        std::memcpy(block, text.data(), text.size());
        const PublishedValues read = parseSharedBlock(block);
        EXPECT_EQ(read.partialMode, c.expected.partialMode);
        EXPECT_EQ(read.splitY, c.expected.splitY);
        EXPECT_EQ(read.splitX, c.expected.splitX);
        EXPECT_EQ(read.ringWidth, c.expected.ringWidth);
        EXPECT_EQ(read.enhanceChroma, c.expected.enhanceChroma);
        EXPECT_EQ(read.weights[4], 0.0);
        EXPECT_EQ(read.weights[5], 12.0);
        EXPECT_EQ(read.weights[6], 200.0);
        EXPECT_EQ(read.weights[127], 1.5);
        EXPECT_EQ(blockText(block).size(), text.size());
    }
}

TEST(ReadStableBlock, CopiesAQuietSource) {
    char source[kSectionSize];
    // There is no zero byte anywhere in the source, so the copy must cover the full kSectionSize
    // and not stop at the end of a text.
    std::memset(source, 'a', sizeof source);
    char out[kSectionSize];
    EXPECT_TRUE(readStableBlock(source, out));
    EXPECT_EQ(std::memcmp(out, source, sizeof out), 0);
}

TEST(SectionReader, NeverCreatesTheSection) {
    test::PrivateSectionName name("reader");
    std::error_code error;
    EXPECT_EQ(SectionReader::open(name.str(), error), nullptr);
    EXPECT_EQ(error, ReaderError::noSection);
    EXPECT_EQ(sectionProblem(name.str(), error), "section " + name.str() + " does not exist (nothing has published yet)");
    // Opens without O_CREAT, so failure here proves that the reader's attempt left nothing behind.
    EXPECT_LT(::shm_open(name.str().c_str(), O_RDONLY, 0), 0);

    std::error_code code;
    auto section = SharedSection::createOrOpen(name.str(), code);
    ASSERT_NE(section, nullptr);
    // Twelve characters of header and the closing zero, at which blockText ends.
    ASSERT_FALSE(section->write("0\n000\n000\n0\n", 13));
    auto reader = SectionReader::open(name.str(), error);
    ASSERT_NE(reader, nullptr) << error;
    char block[kSectionSize];
    ASSERT_FALSE(reader->read(block)) << error;
    EXPECT_EQ(blockText(block), "0\n000\n000\n0\n");
}

// Another process cuts the section short while a reader holds it open: the reader says so and
// reads again once the section has its size back.
TEST(SectionReader, ReportsASectionThatBecameTooSmall) {
    test::PrivateSectionName name("reader_shrunk");
    std::error_code code;
    auto section = SharedSection::createOrOpen(name.str(), code);
    ASSERT_NE(section, nullptr);
    const char firstBlock[] = "4\n016\n";  // with its closing zero
    ASSERT_FALSE(section->write(firstBlock, sizeof firstBlock));
    std::error_code error;
    auto reader = SectionReader::open(name.str(), error);
    ASSERT_NE(reader, nullptr) << error;
    char block[kSectionSize];
    // Empty, and one byte short of the 1024 that the reader needs. The same reader is used
    // throughout, so it must notice the new size on each read and not just when it opens.
    for (const off_t size : {off_t{0}, off_t{1023}}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(test::cutSection(name.str(), size));
        error = reader->read(block);
        EXPECT_EQ(error, ReaderError::sectionShrank);
        EXPECT_EQ(sectionProblem(name.str(), error), "section " + name.str() + " has become smaller than 1024 bytes");
    }
    char secondBlock[kSectionSize] = "2\n";
    ASSERT_FALSE(section->write(secondBlock, sizeof secondBlock));  // the whole block grows it back
    EXPECT_FALSE(reader->read(block));
    // The length is given because a string made from the bare literal would end at the zero. That
    // third byte shows that the "0" of the first block's "016" is gone.
    EXPECT_EQ(std::string(block, 3), std::string("2\n\0", 3));
}

TEST(ReadValueFiles, ReadsCornerAndRingFiles) {
    test::TemporaryWorkDir dir;
    std::string lines;
    for (int k = 0; k < 64; ++k) lines += std::to_string(k) + ".00\n";
    std::ofstream("intra.mat") << lines;
    // With 12.50 in front, the 64 inter weights are 12.5 and then 0 to 62. They follow the intra
    // weights, so index 64 holds 12.5 and index 127 holds 62, while the last line, 63.00, is left
    // over. Each stream is a temporary, closed at the end of its statement, so the files are
    // complete before they are read.
    std::ofstream("inter.mat") << "12.50\n" << lines;  // extra lines are ignored
    std::ofstream("config.val") << "3\n12\n340\n1\n";
    ValueFilesRead read = readValueFiles(dir.path().string());
    ASSERT_FALSE(read.error) << read.problem();
    const PublishedValues& values = read.values;
    EXPECT_EQ(values.partialMode, 3);
    EXPECT_EQ(values.splitY, 12);
    EXPECT_EQ(values.splitX, 340);
    EXPECT_EQ(values.enhanceChroma, 1);
    EXPECT_EQ(values.weights[63], 63.0);
    EXPECT_EQ(values.weights[64], 12.5);
    EXPECT_EQ(values.weights[127], 62.0);

    // Mode 4 has one ring width in place of the two split values, so chroma moves up to the third
    // line. The folder is passed with a trailing slash this time, which must work too.
    std::ofstream("config.val") << "4\n16\n0\n";
    read = readValueFiles(dir.path().string() + "/");
    ASSERT_FALSE(read.error) << read.problem();
    EXPECT_TRUE(read.values.ringMode());
    EXPECT_EQ(read.values.ringWidth, 16);
    EXPECT_EQ(read.values.enhanceChroma, 0);

    // Replaces the 64 numbers by a single one; the problem text must name the file that fell
    // short, not just the folder.
    std::ofstream("intra.mat") << "1.00\n";
    read = readValueFiles(dir.path().string());
    EXPECT_EQ(read.error, ReaderError::incomplete);
    EXPECT_EQ(read.problem(), dir.path().string() + "/intra.mat: holds too few numbers");
}

}  // namespace
}  // namespace kova
