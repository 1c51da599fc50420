// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
// Fuzzes the reading of a lookup reply and the check of a typed address. The bytes are a reply body in GBK,
// cut into lines as the spool cuts them; and, as UTF-16 text, an address as the user may type it.
#include "Gbk.h"
#include "LookupReply.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zelvora;

namespace {

[[noreturn]] void fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "lookup_fuzzer: %s (\"%s\")\n", what, qPrintable(text));
    std::abort();
}

// A line ends at CR or CR LF; an LF alone is part of it.
QStringList spoolLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            lines.append(line);
            line.clear();
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line += text[i];
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QStringList lines = spoolLines(decodeGbk(bytes));
    if (const auto reply = readLookupReply(lines)) {
        // Both values come from lines of the reply, upper-cased, without their brackets.
        for (const QString& value : {reply->Address, reply->Location}) {
            if (value != value.toUpper())
                fail("a value is not upper-cased", value);
            if (value.contains(u'\r'))
                fail("a value runs over a line end", value);
        }
        const QString first = u'[' + reply->Address + u']';
        if (!std::any_of(lines.begin(), lines.end(),
                         [&](const QString& l) { return l.toUpper().contains(first); }))
            fail("the address is no line of the reply", reply->Address);
    }

    const QString typed = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    if (const auto address = normaliseTypedAddress(typed)) {
        static const QRegularExpression shape(u"^([0-9]{3})\\.([0-9]{3})\\.([0-9]{3})\\.([0-9]{3})$"_qs);
        const QRegularExpressionMatch match = shape.match(*address);
        if (!match.hasMatch())
            fail("the normalised address is not ddd.ddd.ddd.ddd", *address);
        for (int group = 1; group <= 4; ++group) {
            if (match.captured(group).toInt() > 255)
                fail("a part of the normalised address is over 255", *address);
        }
        if (normaliseTypedAddress(*address) != address)
            fail("normalising the normalised address changes it", *address);
        // Only its digits and dots went in, and as many dots.
        if (typed.count(u'.') != 3)
            fail("an address without three dots was taken", typed);
    }
    return 0;
}
