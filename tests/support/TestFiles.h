// Files and folders of a test: a temporary folder of its own (optionally the working directory,
// for the program's "C:/" paths and the results files named relative to it), a section name of its
// own, and whole-file reading and writing.
#pragma once

#include <filesystem>
#include <string>

namespace kova::test {

// A fresh folder below the system's temporary folder, removed with its contents when the object
// goes (or, after keepUntilExit, when the process ends).
class TemporaryDirectory {
public:
    // tag names the folder ("kova_<tag>_XXXXXX"), so that a folder left behind tells whose it is.
    explicit TemporaryDirectory(const std::string& tag);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Empty when no folder could be made.
    const std::filesystem::path& path() const { return path_; }
    // The path of a file in the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // GTK's file chooser goes on watching the last folder it showed even after its dialog is gone,
    // and reports a deleted folder with a modal message of its own: such folders go at exit.
    void keepUntilExit();

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// A temporary folder that is the working directory for the life of the object.
class TemporaryWorkDir {
public:
    explicit TemporaryWorkDir(const std::string& tag = "work");
    ~TemporaryWorkDir();
    TemporaryWorkDir(const TemporaryWorkDir&) = delete;
    TemporaryWorkDir& operator=(const TemporaryWorkDir&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }
    void keepUntilExit() { dir_.keepUntilExit(); }

private:
    std::filesystem::path previous_;
    TemporaryDirectory dir_;
};

// A section name of this test alone ("/mpeg_variables_test_<tag>_<pid>"), unlinked before use and
// when the object goes.
class PrivateSectionName {
public:
    explicit PrivateSectionName(const std::string& tag);
    ~PrivateSectionName();
    PrivateSectionName(const PrivateSectionName&) = delete;
    PrivateSectionName& operator=(const PrivateSectionName&) = delete;
    const std::string& str() const { return name_; }

private:
    std::string name_;
};

// The section as another process maps it: for reading what a publication wrote and for marking
// bytes. Null data() when the section cannot be mapped.
class SectionView {
public:
    explicit SectionView(const std::string& name);
    ~SectionView();
    SectionView(const SectionView&) = delete;
    SectionView& operator=(const SectionView&) = delete;
    char* data() const { return data_; }

private:
    char* data_ = nullptr;
};

// Cuts an existing section to size bytes, as another process of the same user may; false when it
// cannot be opened or cut.
bool cutSection(const std::string& name, long size);

// The whole file, byte for byte; empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);
// Replaces the file with exactly these bytes.
void writeWholeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kova::test
