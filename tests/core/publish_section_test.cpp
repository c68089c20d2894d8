#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/state/EnhancementState.h"
#include "decoder/BlockReader.h"
#include "core/publish/SharedSection.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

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
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(SharedSection, CreatesWithMode0600WhateverTheUmask) {
    test::PrivateSectionName name("mode");
    const mode_t previous = ::umask(0277);  // would take the owner's write bit
    int error = 0;
    auto section = SharedSection::createOrOpen(name.str(), error);
    ::umask(previous);
    ASSERT_NE(section, nullptr) << error;
    const struct stat status = statusOf(name.str());
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, static_cast<off_t>(kSectionSize));
    EXPECT_EQ(section->name(), name.str());
}

TEST(SharedSection, OpensAnExistingSectionGrowingButNeverShrinkingIt) {
    for (const off_t foreignSize : {off_t{0}, off_t{100}, off_t{4096}}) {
        SCOPED_TRACE(foreignSize);
        test::PrivateSectionName name("open");
        createForeign(name.str(), foreignSize);
        int error = 0;
        auto section = SharedSection::createOrOpen(name.str(), error);
        ASSERT_NE(section, nullptr) << error;
        EXPECT_EQ(statusOf(name.str()).st_size, std::max<off_t>(foreignSize, kSectionSize));
    }
}

TEST(SharedSection, TwoHandlesShareTheBlockAndItOutlivesThem) {
    test::PrivateSectionName name("share");
    int error = 0;
    {
        auto writer = SharedSection::createOrOpen(name.str(), error);
        auto other = SharedSection::createOrOpen(name.str(), error);
        ASSERT_TRUE(writer && other);
        char* view = writer->view(error);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(writer->view(error), view);  // mapped once, kept
        std::memcpy(view, "hello", 6);
        EXPECT_STREQ(other->view(error), "hello");
    }
    // Not unlinked when the handles go: the next opener finds the contents.
    auto again = SharedSection::createOrOpen(name.str(), error);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->view(error), "hello");
}

TEST(OpenSectionAtStartup, ReportsACreationFailureOnStandardOutput) {
    EnhancementState state;
    ::testing::internal::CaptureStdout();
    openSectionAtStartup(state, "/kova/not/a/valid/name");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.sectionHandle, nullptr);
    EXPECT_EQ(out, "Could not create file mapping object (" + std::to_string(EINVAL) + ").\n");

    test::PrivateSectionName name("startup");
    ::testing::internal::CaptureStdout();
    openSectionAtStartup(state, name.str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(state.sectionHandle, nullptr);
}

TEST(ParseSharedBlock, ReadsHeadersAndFixedSlots) {
    struct Case {
        const char* header;
        PublishedValues expected;
    };
    const Case cases[] = {
        {"2\n012\n340\n1\n", {2, 12, 340, 0, 1, {}}},
        {"4\n016\n\n\n\n\n1\n", {4, 0, 0, 16, 1, {}}},
        {"0\n-05\n999\n0\n", {0, -5, 999, 0, 0, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        char block[kSectionSize] = {};
        std::string text = c.header;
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
    std::memset(source, 'a', sizeof source);
    char out[kSectionSize];
    EXPECT_TRUE(readStableBlock(source, out));
    EXPECT_EQ(std::memcmp(out, source, sizeof out), 0);
}

TEST(SectionReader, NeverCreatesTheSection) {
    test::PrivateSectionName name("reader");
    std::string error;
    EXPECT_EQ(SectionReader::open(name.str(), error), nullptr);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_LT(::shm_open(name.str().c_str(), O_RDONLY, 0), 0);

    int code = 0;
    auto section = SharedSection::createOrOpen(name.str(), code);
    ASSERT_NE(section, nullptr);
    std::strcpy(section->view(code), "0\n000\n000\n0\n");
    auto reader = SectionReader::open(name.str(), error);
    ASSERT_NE(reader, nullptr) << error;
    char block[kSectionSize];
    ASSERT_TRUE(reader->read(block));
    EXPECT_EQ(blockText(block), "0\n000\n000\n0\n");
}

TEST(ReadValueFiles, ReadsCornerAndRingFiles) {
    test::TemporaryWorkDir dir;
    std::string lines;
    for (int k = 0; k < 64; ++k) lines += std::to_string(k) + ".00\n";
    std::ofstream("intra.mat") << lines;
    std::ofstream("inter.mat") << "12.50\n" << lines;  // extra lines are ignored
    PublishedValues values;
    std::string error;
    std::ofstream("config.val") << "3\n12\n340\n1\n";
    ASSERT_TRUE(readValueFiles(dir.path().string(), values, error)) << error;
    EXPECT_EQ(values.partialMode, 3);
    EXPECT_EQ(values.splitY, 12);
    EXPECT_EQ(values.splitX, 340);
    EXPECT_EQ(values.enhanceChroma, 1);
    EXPECT_EQ(values.weights[63], 63.0);
    EXPECT_EQ(values.weights[64], 12.5);
    EXPECT_EQ(values.weights[127], 62.0);

    std::ofstream("config.val") << "4\n16\n0\n";
    ASSERT_TRUE(readValueFiles(dir.path().string() + "/", values, error)) << error;
    EXPECT_TRUE(values.ringMode());
    EXPECT_EQ(values.ringWidth, 16);
    EXPECT_EQ(values.enhanceChroma, 0);

    std::ofstream("intra.mat") << "1.00\n";
    EXPECT_FALSE(readValueFiles(dir.path().string(), values, error));
    EXPECT_NE(error.find("1 of 64"), std::string::npos) << error;
}

}  // namespace
}  // namespace kova
