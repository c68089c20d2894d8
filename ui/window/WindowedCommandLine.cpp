#include "ui/window/WindowedCommandLine.h"

#include <cstdio>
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

int parseWindowed(wxCmdLineParser& parser, int argc, char** argv, const char* program, const char* notes) {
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
        // One column of descriptions, set off by spaces as in every other program's help.
        wxString usage = parser.GetUsageString();
        usage.Replace("\t", "  ");
        std::fputs(usage.utf8_str(), stdout);
        if (notes) std::printf("\n%s", notes);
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
