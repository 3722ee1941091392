// SHA-256 on GNU Nettle, which uses the processor's SHA instructions where it has them: on the
// row texts of a journal checksum some ten times as fast as QCryptographicHash, whose digests
// it gives byte for byte.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <nettle/sha2.h>

#include <array>

namespace engine {

class Sha256 {
public:
    static constexpr size_t kSize = SHA256_DIGEST_SIZE;
    using Digest = std::array<char, kSize>;

    Sha256() { sha256_init(&ctx_); }
    void add(QByteArrayView bytes) {
        sha256_update(&ctx_, size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
    }
    // The digest of what was added; the hash then starts again.
    Digest digest() {
        Digest d;
        sha256_digest(&ctx_, kSize, reinterpret_cast<uint8_t*>(d.data()));
        return d;
    }
    QByteArray result() {
        const Digest d = digest();
        return QByteArray(d.data(), qsizetype(kSize));
    }

private:
    sha256_ctx ctx_;
};

}  // namespace engine
