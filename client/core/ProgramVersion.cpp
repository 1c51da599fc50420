// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The program's version information, set when the program is built.
#include "ProgramVersion.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

const ProgramVersion& programVersion()
{
    static const ProgramVersion version {u"Zelvora2007"_s, ZELVORA_VERSION_MAJOR, ZELVORA_VERSION_MINOR,
                                         ZELVORA_VERSION_REVISION, QStringLiteral(ZELVORA_VERSION_COMMENTS)};
    return version;
}

QString versionLabel(const ProgramVersion& version)
{
    return u"v"_s + QString::number(version.major) + u'.' + QString::number(version.minor)
        + QString::number(version.revision) + u' ' + version.comments;
}

} // namespace zelvora
