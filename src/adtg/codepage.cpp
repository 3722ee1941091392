#include "adtg/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <map>

namespace adtg {

namespace {

// ICU knows the Windows code pages as "windows-N"; a few have other canonical names.
QByteArray converterName(int codePage) {
    switch (codePage) {
        case 65001:
            return "UTF-8";
        case 1200:
            return "UTF-16LE";
        case 20127:
            return "US-ASCII";
        case 28591:
            return "ISO-8859-1";
        default:
            return "windows-" + QByteArray::number(codePage);
    }
}

// Opening an ICU converter is costly next to decoding one short cell, so each thread keeps
// one decoder per code page and resets it between texts.
QStringDecoder* decoderFor(int codePage) {
    thread_local std::map<int, QStringDecoder> decoders;
    auto it = decoders.find(codePage);
    if (it == decoders.end()) {
        QStringDecoder d(converterName(codePage).constData());
        if (!d.isValid()) return nullptr;
        it = decoders.emplace(codePage, std::move(d)).first;
    }
    it->second.resetState();
    return &it->second;
}

QStringEncoder* encoderFor(int codePage) {
    thread_local std::map<int, QStringEncoder> encoders;
    auto it = encoders.find(codePage);
    if (it == encoders.end()) {
        QStringEncoder e(converterName(codePage).constData());
        if (!e.isValid()) return nullptr;
        it = encoders.emplace(codePage, std::move(e)).first;
    }
    it->second.resetState();
    return &it->second;
}

// The code pages of Windows installations keep ASCII as it is; EBCDIC and UTF-16 do not.
bool keepsAscii(int codePage) {
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
           codePage == 950 || (codePage >= 1250 && codePage <= 1258) || codePage == 20127 ||
           codePage == 28591 || codePage == 65001;
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool codePageAvailable(int codePage) {
    return codePage > 0 && codePage <= 65535 && decoderFor(codePage) != nullptr &&
           encoderFor(codePage) != nullptr;
}

QString decodeNarrow(QByteArrayView bytes, int codePage) {
    if (bytes.isEmpty()) return QString();
    if (keepsAscii(codePage) && isAscii(bytes)) return QString::fromLatin1(bytes);
    QStringDecoder* d = decoderFor(codePage);
    if (!d) return QString();
    QString text = d->decode(bytes);
    // A lead byte at the very end stays pending in the decoder and would vanish; a space fed
    // after it flushes it out as U+FFFD (and comes back as itself, which we drop).
    QString tail = d->decode(QByteArrayView(" ", 1));
    tail.chop(1);
    return text + tail;
}

std::optional<QByteArray> encodeNarrow(QStringView text, int codePage) {
    QStringEncoder* e = encoderFor(codePage);
    if (!e) return std::nullopt;
    QByteArray bytes = e->encode(text);
    if (e->hasError()) return std::nullopt;
    // The converter substitutes '?' or a best fit for what the code page lacks and does not
    // always say so; only text that decodes back to itself was encoded.
    if (decodeNarrow(bytes, codePage) != text) return std::nullopt;
    return bytes;
}

}  // namespace adtg
