#pragma once
// Intel HEX text for the command-line tests and benchmarks: `count` bytes from `first`, made
// from a seed, in 16-byte records, then the end record.
#include <QByteArray>
#include <QtGlobal>

inline QByteArray HexOf(quint32 first, int count, int seed)
{
    QByteArray text;
    for (int off = 0; off < count; off += 16) {
        const int n = qMin(16, count - off);
        const quint32 a = first + quint32(off);
        QByteArray rec;
        rec.append(char(n)).append(char(a >> 8)).append(char(a & 0xFF)).append(char(0));
        for (int j = 0; j < n; ++j)
            rec.append(char((seed * 31 + off + j * 7) & 0xFF));
        int sum = 0;
        for (char c : rec)
            sum += quint8(c);
        rec.append(char((-sum) & 0xFF));
        text += ':' + rec.toHex().toUpper() + '\n';
    }
    return text + ":00000001FF\n";
}
