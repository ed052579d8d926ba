// Reads and writes settings files through TIniFile, one request a line on
// standard input, for wine/compare.sh, which asks Wine's private-profile
// functions the same questions:
//   r FILE SECTION KEY        answers the value, or "-" when it is absent
//   w FILE SECTION KEY VALUE  writes the value and answers "ok"
// Every field is its bytes in hexadecimal ("." when empty), so that any
// Windows-1252 byte passes through.

#include "config/cp1252.h"
#include "config/inifile.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

QByteArray Unhex(const QByteArray &field)
{
    return field == "." ? QByteArray() : QByteArray::fromHex(field);
}

QByteArray Hex(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QByteArray(".") : bytes.toHex();
}

} // namespace

int main()
{
    const QString absent = QString::fromUtf16(u"\u4E2D");
    std::string request;
    while (std::getline(std::cin, request)) {
        const QList<QByteArray> fields = QByteArray::fromStdString(request).split(' ');
        if (fields.size() < 4)
            continue;
        const QString path = QString::fromLocal8Bit(Unhex(fields[1]));
        const QString section = FromCp1252(Unhex(fields[2]));
        const QString key = FromCp1252(Unhex(fields[3]));
        TIniFile ini(path);
        if (fields[0] == "w" && fields.size() >= 5) {
            ini.WriteString(section, key, FromCp1252(Unhex(fields[4])));
            ini.UpdateFile();
            std::puts("ok");
        } else {
            const QString value = ini.ReadString(section, key, absent);
            std::puts(value == absent ? "-" : Hex(ToCp1252(value)).constData());
        }
        std::fflush(stdout);
    }
    return 0;
}
