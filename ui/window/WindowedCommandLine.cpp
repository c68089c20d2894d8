#include "ui/window/WindowedCommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/msgout.h>

#include "core/cli/CommandLine.h"

namespace kova::cli {

namespace {

// Before the toolkit starts there is no message output of its own; the parser's complaints are
// collected here and reported in the shared style instead.
class CollectedMessages : public wxMessageOutput {
public:
    void Output(const wxString& text) override { text_ += text; }
    const wxString& text() const { return text_; }

private:
    wxString text_;
};

}  // namespace

int parseWindowed(wxCmdLineParser& parser, int argc, char** argv, const char* program, const UsageText& usage) {
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(wxString::FromUTF8(argv[i]).ToStdWstring());
    std::vector<wxChar*> pointers;
    for (std::wstring& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    parser.SetCmdLine(argc, pointers.data());
    parser.AddSwitch("h", "help", "show this help and exit", wxCMD_LINE_OPTION_HELP);
    parser.AddLongSwitch("version", "show the version and exit");
    CollectedMessages messages;
    wxMessageOutput* previous = wxMessageOutput::Set(&messages);
    const int result = parser.Parse(false);
    wxMessageOutput::Set(previous);
    if (result == -1) {
        // The parser calls every value by its type and sets the descriptions off by a tab.
        wxString text = parser.GetUsageString();
        for (const auto& [option, name] : usage.valueNames) {
            for (const char* type : {"<str>", "<num>", "<double>"}) {
                text.Replace("--" + option + " " + type, "--" + option + " " + name);
                // Padded to the type's width, so that the descriptions stay in one column.
                const int padding = std::max(0, static_cast<int>(std::strlen(type)) - static_cast<int>(name.length()));
                text.Replace("--" + option + "=" + type, "--" + option + "=" + name + wxString(' ', padding));
            }
        }
        text.Replace("\t", "  ");
        std::fputs(text.utf8_str(), stdout);
        if (usage.notes) std::printf("\n%s", usage.notes);
        return 0;
    }
    if (result != 0) {
        wxString first = messages.text().BeforeFirst('\n');
        if (first.EndsWith(".")) first.RemoveLast();
        if (first.empty()) first = "invalid command line";
        first[0] = wxString(first[0]).Lower()[0];
        return misuse(program, first.utf8_string());
    }
    if (parser.FoundSwitch("version") == wxCMD_SWITCH_ON) return printVersion(program);
    return -1;
}

}  // namespace kova::cli
