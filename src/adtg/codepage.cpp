#include "adtg/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <map>

namespace adtg {

namespace {

// ICU knows the Windows code pages as "windows-N"; a few have other canonical names.
QByteArray converterName(int codePage)
{
    switch (codePage) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "US-ASCII";
    case 28591: return "ISO-8859-1";
    default: return "windows-" + QByteArray::number(codePage);
    }
}

// Opening an ICU converter is costly next to decoding one short cell, so each thread keeps
// one decoder per code page and resets it between texts.
QStringDecoder* decoderFor(int codePage)
{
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

QStringEncoder* encoderFor(int codePage)
{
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

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool codePageAvailable(int codePage)
{
    return codePage > 0 && codePage <= 65535 && decoderFor(codePage) != nullptr &&
           encoderFor(codePage) != nullptr;
}

QString decodeNarrow(QByteArrayView bytes, int codePage)
{
    if (bytes.isEmpty()) return QString();
    // Every code page we meet here keeps ASCII as it is; skip the converter for it.
    if (codePage != 1200 && isAscii(bytes)) return QString::fromLatin1(bytes);
    QStringDecoder* d = decoderFor(codePage);
    if (!d) return QString();
    QString text = d->decode(bytes);
    // ICU marks bytes it cannot map with the substitute control character; callers are
    // promised U+FFFD.
    text.replace(QChar(0x1A), QChar::ReplacementCharacter);
    return text;
}

std::optional<QByteArray> encodeNarrow(QStringView text, int codePage)
{
    QStringEncoder* e = encoderFor(codePage);
    if (!e) return std::nullopt;
    QByteArray bytes = e->encode(text);
    if (e->hasError()) return std::nullopt;
    return bytes;
}

}  // namespace adtg
