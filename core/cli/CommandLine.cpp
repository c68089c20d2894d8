/*
 * Turns a refused or malformed argument into text or an empty result that the caller can act on.
 * The functions keep no state of their own, but getoptError reads getopt's globals, so it has to
 * run before another getopt_long call changes them.
 */
#include "core/cli/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Version.h"

namespace kova::cli {

int printVersion(const char* program) {
    std::printf("%s %s\n", program, KOVA_VERSION);
    return 0;
}

int misuse(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(), program);
    return kMisuseStatus;
}

std::string getoptError(int result, char** argv, const option* longOptions) {
    // optind has moved past the offending argument, except inside a group of short options.
    const char* arg = optind > 0 ? argv[optind - 1] : "";
    // Tested before optopt, because getopt_long can set optopt for a long option too, and the
    // message must then quote the name.
    const bool longForm = std::strncmp(arg, "--", 2) == 0;
    if (!longForm && optopt != 0) {
        const std::string letter(1, static_cast<char>(optopt));
        return result == ':' ? "option requires an argument -- '" + letter + "'"
                             : "invalid option -- '" + letter + "'";
    }
    const std::string name(arg, std::strcspn(arg, "="));
    if (result == ':') return "option '" + name + "' requires an argument";
    if (std::strchr(arg, '=') != nullptr) {
        for (const option* o = longOptions; o && o->name; ++o)
            if (name.substr(2) == o->name && o->has_arg == no_argument)
                return "option '" + name + "' doesn't allow an argument";
    }
    return "unrecognized option '" + std::string(arg) + "'";
}

std::optional<long> integerIn(const char* text, long lo, long hi) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would reject a good
    // number. Empty text leaves end at text, and "12x" leaves it at the x.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < lo || value > hi) return std::nullopt;
    return value;
}

}  // namespace kova::cli
