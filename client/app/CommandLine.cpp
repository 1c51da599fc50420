// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The few arguments the zelvora program answers itself, before Qt sees the command line.
#include "CommandLine.h"

#include "Endpoints.h"
#include "ProgramVersion.h"

#include <cstring>

namespace zelvora {

namespace {

// Converts to the local 8-bit encoding so the text suits the terminal, and writes the bytes
// without a terminator; a failed write is caught later by the flush and error check in
// answerCommandLine.
void write(std::FILE* out, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

QString helpText()
{
    // The raw string keeps its line breaks as printed, and %1 is filled with defaultServerRoot(),
    // so the help names the server actually used when the settings file gives none.
    return QStringLiteral(R"(Usage: zelvora [QT-OPTION]...
       zelvora --help | --version
Opens the Zelvora2007 window: pages through the IPv4 allocation table of a
query server (zelvora-server), finds the ranges of a place name, looks up an
address or your own public address, tests the download speed from the server
and exports the rows on show to CSV or to an Access 2000 file.

Options:
  -h, --help     show this text and exit
  --version      show the version and exit
Any other option is left to Qt, for example -platform offscreen or
-style Fusion.

The window asks the query server at %1 unless the key
ServerRoot in the section [setting] of its settings file names another:
  $XDG_CONFIG_HOME/Zelvora2007/Zelvora2007.ini (~/.config/Zelvora2007/ by default)
The same file keeps the window's place and size, the rows per page, the last
page and place name, the colour theme and the caption language (softlang).
)")
        .arg(defaultServerRoot());
}

QString versionText()
{
    const ProgramVersion& version = programVersion();
    // ZELVORA_VERSION is pasted into the literal at compile time; %1 takes the product name and %2
    // the label built from the same version.
    return QStringLiteral("zelvora " ZELVORA_VERSION " (%1 %2)\n")
        .arg(version.product, versionLabel(version));
}

} // namespace

std::optional<int> answerCommandLine(int argc, const char* const argv[], std::FILE* out)
{
    // Starts at 1 to skip the program name; the first help or version argument decides, so
    // "zelvora -style Fusion --version -h" prints only the version.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            write(out, helpText());
        else if (std::strcmp(arg, "--version") == 0)
            write(out, versionText());
        else
            continue;
        // Status 0 only if the flush succeeds and the stream carries no error flag, so output to a
        // closed stdout yields 1.
        return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
    }
    // No help or version asked for: the caller goes on to hand argv to Qt.
    return std::nullopt;
}

} // namespace zelvora
